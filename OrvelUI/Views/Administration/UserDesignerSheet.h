#pragma once
// The "New User" sheet of SQL engines: user name, password, (MySQL) host, and grant rows
// of a privilege the engine accepts on a database; a live "SQL Preview" in which the
// password is masked; "Create" hands the design to `apply` (none on success: the sheet
// closes; otherwise the text stays shown in red with every input kept).
#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/UserDesign.h"
#include "OrvelDriverKit/ConnectionConfig.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace orvel {

class UserDesignerSheet : public QDialog {
  Q_OBJECT

 public:
  using Preview = std::function<std::vector<std::string>(const UserDesign&)>;
  using Apply = std::function<void(const UserDesign&, std::function<void(std::optional<std::string>)>)>;

  UserDesignerSheet(DriverID driver, Preview preview, Apply apply, QWidget* parent = nullptr);

  const UserDesign& design() const { return design_; }
  QLineEdit* usernameField() const { return username_; }
  QLineEdit* passwordField() const { return password_; }
  QLineEdit* hostField() const { return host_; }
  QPlainTextEdit* previewText() const { return preview_; }
  QPushButton* createButton() const { return create_; }
  QPushButton* addGrantButton() const { return addGrant_; }
  QLabel* errorLabel() const { return error_; }

 private:
  void addGrantRow();
  void refresh();
  void start();

  DriverID driver_;
  Preview previewOf_;
  Apply apply_;
  UserDesign design_;
  bool applying_ = false;
  QLineEdit* username_;
  QLineEdit* password_;
  QLineEdit* host_ = nullptr;
  QVBoxLayout* grantRows_;
  QPushButton* addGrant_;
  QPlainTextEdit* preview_;
  QLabel* error_;
  QPushButton* create_;
};

}  // namespace orvel
