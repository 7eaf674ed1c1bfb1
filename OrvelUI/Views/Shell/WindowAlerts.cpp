/*
 * Keeps window-modal dialogs in step with the state they stand for. sync() compares the model's
 * pending host-key change and quick-action error with the dialogs on screen and opens, rewords or
 * closes a message box; presentSaveSQL() does the same for the name prompt, on a flag from its
 * caller. Control returns through each dialog's finished signal, which clears the state behind it.
 * The dialogs delete themselves on close and the QPointer members then turn null, so the pointer
 * and its visibility are tested before use.
 */
#include "OrvelUI/Views/Shell/WindowAlerts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

QString hostKeyChangeMessage(const HostKeyChange& change) {
  // The three escapes are the UTF-8 bytes of an em dash. The space after them matters: a hex
  // escape takes in every hex digit that follows it.
  return L("The host key for this server differs from the one you trusted before. Continue only if you expected "
           "this \xE2\x80\x94 for example, the server was reinstalled. Otherwise the connection may be intercepted.") +
         QStringLiteral("\n\n") + q(change.host) + QStringLiteral(":") + QString::number(change.port) +
         QStringLiteral("\n") + L("Trusted:") + QStringLiteral(" ") + q(change.stored) + QStringLiteral("\n") +
         L("New:") + QStringLiteral(" ") + q(change.presented);
}

QString trimmedSpacesAndTabs(const QString& text) {
  auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  // Moves two indexes inward and copies once. Two spaces, "a b" and a tab make six characters:
  // begin stops at 2, end at 5, and mid(2, 3) gives "a b". For text of blanks only, begin reaches
  // end, the second loop does not run and the result is empty.
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

WindowAlerts::WindowAlerts(WindowContext window, QWidget* host)
    : QObject(host), window_(std::move(window)), host_(host) {}

void WindowAlerts::sync() {
  const auto& model = *window_.model;
  if (const auto& change = model.connection().hostKeyChange()) {
    // A closed alert can outlive its closing for a moment, since Qt deletes it later, so a
    // non-null pointer alone does not mean it is on screen. A hidden one is replaced; a visible
    // one only gets new text, which keeps a repeated sync from stacking alerts.
    if (!hostKey_ || !hostKey_->isVisible()) showHostKeyAlert(*change);
    else hostKey_->setInformativeText(hostKeyChangeMessage(*change));
  } else if (hostKey_ && hostKey_->isVisible()) {
    // Closing from here emits finished as a click would, so the dismissal handler runs in this
    // case too.
    hostKey_->close();
  }
  if (const auto& text = model.schema().quickActionError()) {
    if (!error_ || !error_->isVisible()) showErrorAlert(q(*text));
    else error_->setInformativeText(q(*text));
  } else if (error_ && error_->isVisible()) {
    error_->close();
  }
}

void WindowAlerts::showHostKeyAlert(const HostKeyChange& change) {
  auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("DizuvAD"), L("SSH host key changed"),
                                QMessageBox::NoButton, host_);
  alert->setObjectName("hostKeyAlert");
  // The alert is destroyed once closed, which resets hostKey_ to null without further bookkeeping.
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  alert->setInformativeText(hostKeyChangeMessage(change));
  auto* cancel = alert->addButton(L("Cancel"), QMessageBox::RejectRole);
  auto* trust = alert->addButton(L("Trust New Key & Reconnect"), QMessageBox::DestructiveRole);
  // Enter and Esc both land on Cancel, so the new key is trusted only when its own button is
  // chosen.
  alert->setDefaultButton(cancel);
  alert->setEscapeButton(cancel);
  // The handlers below hold a shared copy of the model, which keeps it alive for as long as they
  // stay connected.
  auto model = window_.model;
  // The button's action runs first; closing the alert then clears the pending change.
  // Reconnecting replaces the tabs of a session still open: the window asks about unsaved text.
  auto* commands = &window_.commands;
  connect(alert, &QMessageBox::buttonClicked, this, [model, trust, commands](QAbstractButton* clicked) {
    if (clicked != trust) return;
    // Without a profile from the model nothing reconnects, and the alert closes all the same.
    if (auto profile = model->connection().admitTrustChangedHostKey()) commands->connectProfile(*profile);
  });
  connect(alert, &QDialog::finished, this, [model] { model->connection().dismissHostKeyChange(); });
  hostKey_ = alert;
  // open() returns at once instead of waiting for an answer, so the outcome arrives only through
  // the two connections above.
  alert->open();
}

void WindowAlerts::showErrorAlert(const QString& text) {
  auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("DizuvAD"), L("Couldn't complete the action"),
                                QMessageBox::NoButton, host_);
  alert->setObjectName("actionErrorAlert");
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  alert->setInformativeText(text);
  auto* ok = alert->addButton(L("OK"), QMessageBox::RejectRole);
  alert->setDefaultButton(ok);
  alert->setEscapeButton(ok);
  auto model = window_.model;
  // Without this reset the error would still be set at the next sync(), which would open the alert
  // again.
  connect(alert, &QDialog::finished, this, [model] { model->schema().setQuickActionError(std::nullopt); });
  error_ = alert;
  alert->open();
}

void WindowAlerts::presentSaveSQL(bool show) {
  if (!show) {
    // When the user closes the prompt it is hidden before finished is emitted, so a call with
    // false that follows from the state change finds nothing visible to close.
    if (saveSQL_ && saveSQL_->isVisible()) saveSQL_->close();
    return;
  }
  if (saveSQL_ && saveSQL_->isVisible()) return;
  auto* alert = new QDialog(host_);
  alert->setObjectName("saveSQLAlert");
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  alert->setWindowTitle(L("Save SQL"));
  auto* layout = new QVBoxLayout(alert);
  auto* heading = new QLabel(L("Save SQL"), alert);
  QFont font = heading->font();
  font.setBold(true);
  heading->setFont(font);
  layout->addWidget(heading);
  layout->addWidget(new QLabel(L("Name this query to save it"), alert));
  // The field starts with the name held in the window state. The change handler is connected
  // afterwards, so this first text is not written back.
  auto* name = new QLineEdit(window_.state.saveSQLName(), alert);
  name->setObjectName("saveSQLName");
  name->setPlaceholderText(L("Name"));
  // Each edit goes straight to the window state, which is where saveNamedQuery() reads the name;
  // the field itself is not consulted on saving.
  connect(name, &QLineEdit::textChanged, this, [this](const QString& text) { window_.state.setSaveSQLName(text); });
  layout->addWidget(name);
  auto* failure = new QLabel(alert);
  failure->setObjectName("saveSQLError");
  failure->setWordWrap(true);
  failure->setStyleSheet(QStringLiteral("color: red;"));
  failure->hide();
  layout->addWidget(failure);
  auto* buttons = new QDialogButtonBox(alert);
  auto* save = buttons->addButton(L("Save"), QDialogButtonBox::AcceptRole);
  save->setObjectName("saveSQLSave");
  save->setDefault(true);
  auto* cancel = buttons->addButton(L("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName("saveSQLCancel");
  layout->addWidget(buttons);
  // A write that fails keeps the prompt open with the reason, instead of closing as if saved.
  connect(save, &QPushButton::clicked, alert, [this, alert, failure] {
    // The button box's accepted signal is left unconnected, so this handler alone decides whether
    // Save closes the prompt.
    if (auto error = saveNamedQuery()) {
      failure->setText(QString::fromStdString(*error));
      failure->show();
      return;
    }
    // Also reached when there was nothing to save: a blank name or no active query closes the
    // prompt without storing anything.
    alert->accept();
  });
  connect(cancel, &QPushButton::clicked, alert, &QDialog::reject);
  // The name is kept for the next prompt; the menu action fills it in again.
  connect(alert, &QDialog::finished, this, [this] { window_.state.setShowSaveSQL(false); });
  saveSQL_ = alert;
  // The field is a child of the dialog and is deleted with it, so this pointer turns null along
  // with saveSQL_.
  saveSQLName_ = name;
  alert->open();
}

std::optional<std::string> WindowAlerts::saveNamedQuery() {
  // Trimming applies to the stored name only; the text in the state keeps its blanks. A name of
  // spaces and tabs counts as empty.
  QString name = trimmedSpacesAndTabs(window_.state.saveSQLName());
  if (name.isEmpty()) return std::nullopt;
  auto query = window_.commands.activeQuery();
  if (!query) return std::nullopt;
  return window_.model->library().saveSavedQuery(name.toStdString(), query->sql, std::nullopt, false);
}

}  // namespace orvel
