#pragma once
// The window's sidebar column: the Connections and Objects tab buttons, the schema refresh
// button (while an SQL or data-source session is open) and the new-connection button;
// under them the connection list or the object tree; the store's failure text at the foot.
#include <QWidget>

#include "OrvelUI/Views/Common/WindowContext.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace orvel {

class ConnectionListView;
class ObjectTreeView;
class SharedIconButton;

class WorkspaceSidebar : public QWidget {
  Q_OBJECT

 public:
  WorkspaceSidebar(WindowContext window, QWidget* parent);
  void refresh();

  SharedIconButton* newConnectionButton() const { return newConnection_; }
  QPushButton* tabButton(SidebarTab tab) const { return tab == SidebarTab::connections ? connectionsTab_ : objectsTab_; }
  QToolButton* refreshButton() const { return refresh_; }
  ConnectionListView* connectionList() const { return connections_; }
  ObjectTreeView* objectTree() const { return objects_; }
  QLabel* storeErrorLabel() const { return storeError_; }
  // The width at which the header, the object filters and the connection list's rows are
  // shown whole.
  int contentWidth() const;

 private:
  WindowContext window_;
  SharedIconButton* newConnection_;
  QPushButton* connectionsTab_;
  QPushButton* objectsTab_;
  QToolButton* refresh_;
  QStackedWidget* pages_;
  ConnectionListView* connections_;
  ObjectTreeView* objects_;
  QLabel* storeError_;
  ScopedConnection modelWatch_;
};

}  // namespace orvel
