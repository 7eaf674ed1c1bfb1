#pragma once
// The main window's toolbar: on the leading side new query tab, history, saved queries
// and new table or new collection; on the trailing side the AI panel toggle, insights,
// graph explorer, time machine and backup. The items read the window's connection state
// at every refresh; a key-value connection alone counts as no connection.
#include <QToolBar>

#include "OrvelPlatform/Signal.h"
#include "OrvelUI/Models/Commands/ShortcutStore.h"
#include "OrvelUI/Views/Common/WindowContext.h"

class QPushButton;

namespace orvel {

class SharedIconButton;

class WorkspaceToolbar : public QToolBar {
  Q_OBJECT

 public:
  WorkspaceToolbar(WindowContext window, QWidget* parent);
  void refresh();

  SharedIconButton* newQueryTabButton() const { return newQueryTab_; }
  SharedIconButton* historyButton() const { return history_; }
  SharedIconButton* savedQueriesButton() const { return savedQueries_; }
  SharedIconButton* newTableButton() const { return newTable_; }
  SharedIconButton* newCollectionButton() const { return newCollection_; }
  QPushButton* aiButton() const { return ai_; }
  SharedIconButton* insightsButton() const { return insights_; }
  SharedIconButton* graphExplorerButton() const { return graphExplorer_; }
  SharedIconButton* timeMachineButton() const { return timeMachine_; }
  SharedIconButton* backupButton() const { return backup_; }
  // Whether an item is shown on the toolbar (New Table… and New Collection… come and go).
  bool isShown(QWidget* item) const;

 private:
  SharedIconButton* item(const char* objectName, const char* symbol, const char* title);
  // The tooltips of the items whose menu command has a key name the key bound now.
  void showShortcuts();
  WindowContext window_;
  SharedIconButton* newQueryTab_;
  SharedIconButton* history_;
  SharedIconButton* savedQueries_;
  SharedIconButton* newTable_;
  SharedIconButton* newCollection_;
  QAction* newTableAction_;
  QAction* newCollectionAction_;
  QPushButton* ai_;
  SharedIconButton* insights_;
  SharedIconButton* graphExplorer_;
  SharedIconButton* timeMachine_;
  SharedIconButton* backup_;
  ScopedConnection shortcutsWatch_;
};

}  // namespace orvel
