/*
 * Builds a dialog that collects a user name, a password and a set of roles for a new user. Edits
 * go through refresh(), which rebuilds the command preview and decides whether Create is enabled.
 * start() hands the current values to apply_ and holds applying_ until the answer arrives; success
 * accepts the dialog, while a failure is shown and leaves the input in place for another try.
 */
#include "OrvelUI/Views/Administration/DataSourceUserDesignerSheet.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrvelCore/EditingText.h"
#include "OrvelUI/Models/Administration/UserManagement.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/SharedLabels.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {

DataSourceUserDesignerSheet::DataSourceUserDesignerSheet(Apply apply, QWidget* parent)
    : QDialog(parent), apply_(std::move(apply)) {
  setObjectName("dataSourceUserDesignerSheet");
  setWindowTitle(L("New User"));
  resize(440, 460);
  auto* layout = new QVBoxLayout(this);
  auto* header = boldLabel(L("New User"), this);
  layout->addWidget(header);
  username_ = new QLineEdit(this);
  username_->setObjectName("userName");
  username_->setPlaceholderText(L("Username"));
  password_ = new QLineEdit(this);
  password_->setObjectName("userPassword");
  password_->setPlaceholderText(L("Password"));
  password_->setEchoMode(QLineEdit::Password);
  layout->addWidget(username_);
  layout->addWidget(password_);
  connect(username_, &QLineEdit::textChanged, this, [this] { refresh(); });
  connect(password_, &QLineEdit::textChanged, this, [this] { refresh(); });
  layout->addWidget(new QLabel(L("Roles (optional)"), this));
  for (const auto& role : userManagement::dataSourceRoles()) {
    auto* box = new QCheckBox(QString::fromStdString(role), this);
    box->setObjectName(QStringLiteral("role_") + QString::fromStdString(role));
    layout->addWidget(box);
    // The role is captured by value because the loop's reference does not outlive the constructor.
    // selected_ is a std::set, so the order of ticking does not affect the order in the preview or
    // in the call.
    connect(box, &QCheckBox::toggled, this, [this, role](bool on) {
      if (on) selected_.insert(role);
      else selected_.erase(role);
      refresh();
    });
  }
  layout->addWidget(new QLabel(L("Command Preview"), this));
  preview_ = new QPlainTextEdit(this);
  preview_->setObjectName("userPreview");
  preview_->setReadOnly(true);
  preview_->setFont(OrvelTheme::Typeface::fixedPitch());
  layout->addWidget(preview_, 1);
  auto* footer = new QHBoxLayout;
  // The namespace is spelled out because the class has its own errorLabel() accessor, which would
  // hide the free function here.
  error_ = orvel::errorLabel(this, "userDesignError");
  footer->addWidget(error_, 1);
  auto* cancel = new QPushButton(L("Cancel"), this);
  cancel->setObjectName("userCancel");
  // An auto-default button takes over the Return key while it has the focus; switching that off
  // leaves Return to Create.
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  create_ = new QPushButton(L("Create"), this);
  create_->setObjectName("userCreate");
  create_->setDefault(true);
  connect(create_, &QPushButton::clicked, this, [this] { start(); });
  footer->addWidget(cancel);
  footer->addWidget(create_);
  layout->addLayout(footer);
  refresh();
}

bool DataSourceUserDesignerSheet::isValid() const {
  // The two fields are tested differently: a password of one space is accepted, since spaces can
  // be part of a password, while a blank user name is not.
  return !editing::isBlank(username_->text().toStdString()) && !password_->text().isEmpty();
}

void DataSourceUserDesignerSheet::refresh() {
  // The password is passed as typed, so the masking in the preview rests on
  // dataSourceCommandPreview().
  preview_->setPlainText(QString::fromStdString(userManagement::dataSourceCommandPreview(
      username_->text().toStdString(), password_->text().toStdString(), roles())));
  create_->setEnabled(isValid() && !applying_);
}

void DataSourceUserDesignerSheet::start() {
  // Checked here as well as through the button's enabled state, so a second call during a running
  // request does nothing.
  if (applying_ || !isValid()) return;
  applying_ = true;
  refresh();
  QPointer<DataSourceUserDesignerSheet> self(this);
  apply_(username_->text().toStdString(), password_->text().toStdString(), roles(),
         [self](std::optional<std::string> failure) {
           // The sheet can be cancelled while the request runs; the guarded pointer is then null
           // and the answer is dropped, but the request itself is not called back.
           if (!self) return;
           self->applying_ = false;
           // On success this also clears the message of an earlier failed try.
           self->error_->setVisible(failure.has_value());
           self->error_->setText(failure ? QString::fromStdString(*failure) : QString());
           self->refresh();
           if (!failure) self->accept();
         });
}

}  // namespace orvel
