#pragma once
// The menu bar of a main window: File, Edit, View, Query, Database, Intelligence and Help.
// Every item that needs the window reads the window's current WorkspaceMenuActions when it
// runs; rebuild() re-reads the record for enabling, check marks and presence, and the
// fourteen rebindable shortcuts from the shortcut store. The menus rebuild themselves when
// the shortcut revision changes and before a menu opens; the owner calls rebuild() when
// the window publishes a new record. Main thread only.
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "OrvelPlatform/Signal.h"
#include "OrvelUI/Models/Commands/ShortcutStore.h"
#include "OrvelUI/Models/Commands/WorkspaceMenuActions.h"

class QAction;
class QMenu;
class QMenuBar;

namespace orvel {

class WorkspaceCommands : public QObject {
  Q_OBJECT

 public:
  // What the application does without a window.
  struct AppActions {
    std::function<void()> showSettings;
    std::function<void()> openDocumentation;
    std::function<void()> checkForUpdates;
    std::function<void()> quit;
    // The settings window at its Keyboard Shortcuts pane (Help's item); Settings when none.
    std::function<void()> showKeyboardShortcuts;
  };
  // The record of the window the menus belong to, or none (no workspace in the window).
  using RecordSource = std::function<std::optional<WorkspaceMenuActions>()>;

  WorkspaceCommands(QMenuBar* bar, RecordSource record, AppActions app, UserDefaults& defaults);

  void rebuild();
  // The item whose English title is `title` (for tests and the settings pane).
  QAction* item(const QString& title) const;
  QMenu* menu(const QString& title) const;

 private:
  using Field = WorkspaceMenuActions::Action WorkspaceMenuActions::*;
  using Flag = bool WorkspaceMenuActions::*;
  QMenu* addMenu(const char* title);
  // An item that calls `field` of the record current when it is chosen; `enabledBy`
  // disables it without a record or while the flag is false.
  QAction* addItem(QMenu* menu, const char* title, Field field, Flag enabledBy = nullptr);
  QAction* addAppItem(QMenu* menu, const char* title, std::function<void()> action);
  void addEditItems(QMenu* edit);
  void bind(QAction* action, ShortcutAction shortcut);
  // Alt mnemonics on the menu titles and, within each menu, on its items.
  void assignMnemonics();

  QMenuBar* bar_;
  RecordSource record_;
  AppActions app_;
  ShortcutStore store_;
  std::map<QString, QPointer<QAction>> items_;
  std::map<QString, QPointer<QMenu>> menus_;
  std::vector<std::pair<QAction*, Flag>> rules_;
  std::vector<std::pair<QAction*, ShortcutAction>> rebindable_;
  QAction* warnItem_ = nullptr;
  QAction* labelsItem_ = nullptr;
  QAction* processesItem_ = nullptr;
  QAction* usersItem_ = nullptr;
  QAction* goToItem_ = nullptr;
  ScopedConnection defaultsWatch_;
};

}  // namespace orvel
