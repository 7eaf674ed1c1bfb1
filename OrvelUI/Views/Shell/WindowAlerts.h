#pragma once
// The main window's three alerts: a changed SSH host key (trust it and reconnect, or
// cancel), the name prompt of Save SQL, and the error of a sidebar or context-menu action.
// The host-key and error alerts follow the model; Save SQL follows the view's state.
// Closing an alert in any way clears the state that raised it.
#include <QObject>
#include <QPointer>
#include <QString>

#include "OrvelUI/Models/Workspace/WorkspaceTypes.h"

#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "OrvelUI/Views/Common/WindowContext.h"

namespace orvel {


// The warning, an empty line, "host:port", "Trusted: <stored>" and "New: <presented>".
QString hostKeyChangeMessage(const HostKeyChange& change);
// Spaces and tabs removed from both ends; line breaks stay.
QString trimmedSpacesAndTabs(const QString& text);

class WindowAlerts : public QObject {
  Q_OBJECT

 public:
  // `host`: the window the alerts and sheets open over.
  WindowAlerts(WindowContext window, QWidget* host);
  // Shows or closes the model-driven alerts to match the model.
  void sync();
  void presentSaveSQL(bool show);

  QMessageBox* hostKeyAlert() const { return hostKey_; }
  QDialog* saveSQLAlert() const { return saveSQL_; }
  QLineEdit* saveSQLNameField() const { return saveSQLName_; }
  QMessageBox* errorAlert() const { return error_; }

 private:
  void showHostKeyAlert(const HostKeyChange& change);
  void showErrorAlert(const QString& text);
  // None when saved (or nothing to save); the failure text otherwise.
  std::optional<std::string> saveNamedQuery();

  WindowContext window_;
  QWidget* host_;
  QPointer<QMessageBox> hostKey_;
  QPointer<QDialog> saveSQL_;
  QPointer<QLineEdit> saveSQLName_;
  QPointer<QMessageBox> error_;
};

}  // namespace orvel
