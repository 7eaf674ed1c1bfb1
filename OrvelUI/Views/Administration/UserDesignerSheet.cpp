/*
 * Builds a dialog that designs a new SQL user with any number of grants. The fields and grant rows
 * write into design_, and refresh() derives the SQL preview and the Create button from it, so a
 * change to design_ must be followed by refresh(). start() gives the finished design to apply_,
 * and applying_ blocks a second start until the answer comes; success accepts the dialog, a
 * failure is shown with the input kept.
 */
#include "OrvelUI/Views/Administration/UserDesignerSheet.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrvelUI/Models/Administration/UserManagement.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/SharedLabels.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {

UserDesignerSheet::UserDesignerSheet(DriverID driver, Preview preview, Apply apply, QWidget* parent)
    : QDialog(parent), driver_(driver), previewOf_(std::move(preview)), apply_(std::move(apply)) {
  setObjectName("userDesignerSheet");
  setWindowTitle(L("New User"));
  resize(480, 560);
  auto* layout = new QVBoxLayout(this);
  auto* header = boldLabel(L("New User"), this);
  layout->addWidget(header);

  // Created without a parent, since the scroll area takes ownership in setWidget() below.
  auto* body = new QWidget;
  auto* form = new QVBoxLayout(body);
  username_ = new QLineEdit(body);
  username_->setObjectName("userName");
  username_->setPlaceholderText(L("Username"));
  form->addWidget(username_);
  password_ = new QLineEdit(body);
  password_->setObjectName("userPassword");
  password_->setPlaceholderText(L("Password"));
  password_->setEchoMode(QLineEdit::Password);
  form->addWidget(password_);
  // The host field is created for MySQL alone, where an account is made up of a user and a host;
  // for other drivers this constructor leaves host_ unassigned.
  if (driver_ == DriverID::mysql) {
    host_ = new QLineEdit(body);
    host_->setObjectName("userHost");
    host_->setPlaceholderText(L("Host (optional, default %)"));
    form->addWidget(host_);
    connect(host_, &QLineEdit::textChanged, this, [this](const QString& t) {
      design_.host = t.toStdString();
      refresh();
    });
  }
  connect(username_, &QLineEdit::textChanged, this, [this](const QString& t) {
    design_.username = t.toStdString();
    refresh();
  });
  connect(password_, &QLineEdit::textChanged, this, [this](const QString& t) {
    design_.password = t.toStdString();
    refresh();
  });

  auto* grantsHeader = new QHBoxLayout;
  grantsHeader->addWidget(new QLabel(L("Grants (optional)"), body));
  grantsHeader->addStretch();
  addGrant_ = new QPushButton(themeSymbol("plus.circle"), QString(), body);
  addGrant_->setObjectName("userAddGrant");
  addGrant_->setToolTip(L("Add grant"));
  addGrant_->setFlat(true);
  addGrant_->setAutoDefault(false);
  connect(addGrant_, &QPushButton::clicked, this, [this] { addGrantRow(); });
  grantsHeader->addWidget(addGrant_);
  form->addLayout(grantsHeader);
  // The grant rows have a layout of their own, so that rows added later land between the grants
  // header and the preview.
  grantRows_ = new QVBoxLayout;
  form->addLayout(grantRows_);

  form->addWidget(new QLabel(L("SQL Preview"), body));
  preview_ = new QPlainTextEdit(body);
  preview_->setObjectName("userPreview");
  preview_->setReadOnly(true);
  preview_->setFont(OrvelTheme::Typeface::fixedPitch());
  form->addWidget(preview_);
  form->addStretch();
  // The form scrolls while the footer stays outside, so many grant rows cannot push Create and the
  // error text out of the window.
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setWidget(body);
  layout->addWidget(scroll, 1);

  auto* footer = new QHBoxLayout;
  error_ = orvel::errorLabel(this, "userDesignError");
  footer->addWidget(error_, 1);
  auto* cancel = new QPushButton(L("Cancel"), this);
  cancel->setObjectName("userCancel");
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

void UserDesignerSheet::addGrantRow() {
  UserGrantDesign grant;
  design_.grants.push_back(grant);
  // The row is tied to its grant by id, not by pointer or index, because push_back() can move the
  // elements and a removal shifts them. With three grants, removing the second moves the third
  // from index 2 to 1, yet its id still finds it.
  auto id = grant.id;
  auto* row = new QWidget(this);
  row->setObjectName("userGrantRow");
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto* privilege = new QComboBox(row);
  privilege->setObjectName("userGrantPrivilege");
  // The first entry carries an empty string as its data, so going back to it empties the grant's
  // privilege instead of storing the placeholder's text.
  privilege->addItem(L("Select\xE2\x80\xA6"), QString());
  for (const auto& name : userManagement::privileges(driver_))
    privilege->addItem(QString::fromStdString(name), QString::fromStdString(name));
  privilege->setFixedWidth(160);
  auto* database = new QLineEdit(row);
  database->setObjectName("userGrantDatabase");
  database->setPlaceholderText(L("Database"));
  auto* remove = new QToolButton(row);
  remove->setObjectName("userGrantRemove");
  setSymbol(remove, QStringLiteral("minus.circle"));
  remove->setToolTip(L("Remove grant"));
  remove->setAutoRaise(true);
  line->addWidget(privilege);
  line->addWidget(database, 1);
  line->addWidget(remove);
  grantRows_->addWidget(row);
  auto find = [this, id]() -> UserGrantDesign* {
    for (auto& g : design_.grants)
      if (g.id == id) return &g;
    // Null once the grant has been removed, which is why the handlers test the result before
    // writing.
    return nullptr;
  };
  // Connected after the items are in, as the first addItem() moves the index from -1 to 0 and
  // would fire the signal. The value is read from the item's data, not from its visible text.
  connect(privilege, &QComboBox::currentIndexChanged, this, [this, find, privilege] {
    if (auto* g = find()) g->privilege = privilege->currentData().toString().toStdString();
    refresh();
  });
  connect(database, &QLineEdit::textChanged, this, [this, find](const QString& t) {
    if (auto* g = find()) g->database = t.toStdString();
    refresh();
  });
  connect(remove, &QToolButton::clicked, this, [this, id, row] {
    std::erase_if(design_.grants, [&](const UserGrantDesign& g) { return g.id == id; });
    // Deleted later rather than at once, because the button that sent this click is a child of the
    // row and its signal is still being delivered. The grant is already gone, so the preview
    // leaves it out immediately.
    row->deleteLater();
    refresh();
  });
  refresh();
}

void UserDesignerSheet::refresh() {
  // The preview is made from a copy whose password is masked; design_ keeps the real one, which
  // apply_ needs.
  UserDesign masked = design_;
  masked.password = userManagement::maskedPassword(design_.password);
  preview_->setPlainText(QString::fromStdString(userManagement::previewText(previewOf_(masked))));
  create_->setEnabled(design_.isValid() && !applying_);
  create_->setText(applying_ ? L("Creating\xE2\x80\xA6") : L("Create"));
}

void UserDesignerSheet::start() {
  // Tests the same conditions that enable the button, so a call that arrives by another way cannot
  // start a second creation or send an invalid design.
  if (applying_ || !design_.isValid()) return;
  applying_ = true;
  refresh();
  QPointer<UserDesignerSheet> self(this);
  apply_(design_, [self](std::optional<std::string> failure) {
    // The dialog may have been cancelled and destroyed before the answer comes; the answer is then
    // ignored.
    if (!self) return;
    self->applying_ = false;
    self->error_->setVisible(failure.has_value());
    self->error_->setText(failure ? QString::fromStdString(*failure) : QString());
    // Runs after applying_ is cleared, so that after a failure the button reads "Create" again and
    // can be pressed for another try.
    self->refresh();
    if (!failure) self->accept();
  });
}

}  // namespace orvel
