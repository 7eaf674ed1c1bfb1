#pragma once
// The sidebar's saved connections: one collapsible section per group (ungrouped first),
// rows with the engine's icon, the name (bold and green while connected) and the
// production badge. Double click connects; the context menu connects, edits, duplicates
// and deletes (after asking). Rows are dragged into a new order within their group.
#include <QTreeWidget>

#include "OrvelUI/Views/Common/WindowContext.h"

class QMessageBox;

namespace orvel {

class ConnectionListView : public QTreeWidget {
  Q_OBJECT

 public:
  static constexpr const char* ungroupedKey = "__default__";

  ConnectionListView(WindowContext window, QWidget* parent);
  void refresh();
  // The width that shows every row whole.
  int contentWidth() const;

  // The row of a profile, none when it is not listed.
  QTreeWidgetItem* row(const Uuid& profileID) const;
  // The actions of a row's context menu, as the menu offers them.
  QList<QAction*> menuActions(const ConnectionProfile& profile);
  // Asks before deleting; the alert is window-modal ("deleteProfileAlert").
  void confirmDelete(const ConnectionProfile& profile);

 protected:
  void dropEvent(QDropEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The empty list's hint, in characters the list's font draws.
  QString emptyHint() const;
  std::optional<ConnectionProfile> profileOf(const QTreeWidgetItem* item) const;
  void connectTo(const ConnectionProfile& profile);

  WindowContext window_;
  bool rebuilding_ = false;
  QString shown_;
};

}  // namespace orvel
