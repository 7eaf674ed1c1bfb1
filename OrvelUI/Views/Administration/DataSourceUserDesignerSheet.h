#pragma once
// The "New User" sheet of document stores: user name, password and any of the built-in
// roles, with the create-user command previewed (password masked); "Create" hands the
// values to `apply`.
#include <QDialog>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace orvel {

class DataSourceUserDesignerSheet : public QDialog {
  Q_OBJECT

 public:
  using Apply = std::function<void(const std::string& username, const std::string& password,
                                   const std::vector<std::string>& roles,
                                   std::function<void(std::optional<std::string>)> done)>;
  explicit DataSourceUserDesignerSheet(Apply apply, QWidget* parent = nullptr);

  QLineEdit* usernameField() const { return username_; }
  QLineEdit* passwordField() const { return password_; }
  QPlainTextEdit* previewText() const { return preview_; }
  QPushButton* createButton() const { return create_; }
  QLabel* errorLabel() const { return error_; }
  // The chosen roles, sorted.
  std::vector<std::string> roles() const { return {selected_.begin(), selected_.end()}; }

 private:
  bool isValid() const;
  void refresh();
  void start();

  Apply apply_;
  std::set<std::string> selected_;
  bool applying_ = false;
  QLineEdit* username_;
  QLineEdit* password_;
  QPlainTextEdit* preview_;
  QLabel* error_;
  QPushButton* create_;
};

}  // namespace orvel
