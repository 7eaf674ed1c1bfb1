#pragma once
// A stand-in for the window's sidebar until its own views exist: the new-connection
// button of the sidebar column, the saved connections (double click connects), the
// objects or collections of the open connection (double click opens) and the store's
// error text at the bottom.
#include <QWidget>

#include "OrvelUI/Views/Shell/WindowContext.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace orvel {

class SharedIconButton;

class WorkspaceSidebarStandIn : public QWidget {
  Q_OBJECT

 public:
  WorkspaceSidebarStandIn(WindowContext window, QWidget* parent);
  void refresh();

  SharedIconButton* newConnectionButton() const { return newConnection_; }
  QListWidget* connectionList() const { return connections_; }
  QListWidget* objectList() const { return objects_; }
  QLabel* storeErrorLabel() const { return storeError_; }

 private:
  WindowContext window_;
  SharedIconButton* newConnection_;
  QPushButton* connectionsTab_;
  QPushButton* objectsTab_;
  QListWidget* connections_;
  QListWidget* objects_;
  QLabel* storeError_;
};

}  // namespace orvel
