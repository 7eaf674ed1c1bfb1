/*
 * Lets the user edit the agent service's address and token, and writes neither until Save. The
 * constructor fills the fields from the settings and wires the buttons; Remove Token merely
 * records the wish, which save() then carries out. A refused value keeps the dialog open with the
 * reason, and the controller learns the address only once the settings took everything.
 */
#include "OrvelUI/Views/Assistant/AIServiceSettingsDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

AIServiceSettingsDialog::AIServiceSettingsDialog(std::shared_ptr<AIServiceSettings> settings,
                                                 std::shared_ptr<AIPanelController> controller, QWidget* parent)
    : QDialog(parent), settings_(std::move(settings)), controller_(std::move(controller)) {
  setObjectName("aiServiceSettings");
  setWindowTitle(L("Agent Service"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  address_ = new QLineEdit(QString::fromStdString(settings_->baseURL()), this);
  address_->setObjectName("aiServiceAddress");
  token_ = new QLineEdit(this);
  token_->setObjectName("aiServiceToken");
  token_->setEchoMode(QLineEdit::Password);
  // The placeholder tells that a token exists without putting it in the field.
  token_->setPlaceholderText(settings_->hasToken() ? L("Stored in the keyring") : L("Not set"));
  form->addRow(L("Address"), address_);
  form->addRow(L("Token"), token_);
  layout->addLayout(form);
  error_ = new QLabel(this);
  // Plain text, so that markup characters in an error appear literally.
  error_->setTextFormat(Qt::PlainText);
  error_->setObjectName("aiServiceError");
  error_->setWordWrap(true);
  error_->hide();
  layout->addWidget(error_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  // A button with the destructive role triggers neither accepted nor rejected, so it needs its own
  // handler and the dialog stays open after the click.
  auto* remove = buttons->addButton(L("Remove Token"), QDialogButtonBox::DestructiveRole);
  remove->setObjectName("aiServiceRemoveToken");
  connect(remove, &QPushButton::clicked, this, [this] {
    // Needed because an empty field alone means that the token is kept. Cancel drops the flag
    // together with the dialog.
    removeToken_ = true;
    token_->clear();
    token_->setPlaceholderText(L("Removed when saved"));
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &AIServiceSettingsDialog::save);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void AIServiceSettingsDialog::save() {
  std::optional<std::string> error = settings_->setBaseURL(address_->text().toStdString());
  // Runs only if the address was accepted. A token typed after Remove Token is stored like any
  // other; with nothing typed, the flag sends an empty string.
  if (!error && (removeToken_ || !token_->text().isEmpty())) error = settings_->setToken(token_->text().toStdString());
  if (error) {
    error_->setText(QString::fromStdString(*error));
    error_->show();
    return;
  }
  // Passes on what the settings now hold, not the text as typed.
  controller_->setBackendURL(settings_->baseURL());
  accept();
}

}  // namespace orvel
