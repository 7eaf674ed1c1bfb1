/*
 * Turns a judged statement into the user's yes or no. confirm() picks the path by level: a safe
 * statement passes without a dialog, the other two kinds go through MainActor::run to
 * simpleConfirm or typedConfirm. Those build their texts with message, shortened and typedPrompt
 * and hand them to the two public questions, which know nothing of levels or reasons. No state is
 * kept between calls, and only an accepted dialog lets a statement through.
 */
#include "OrvelUI/Views/Common/AlertDangerConfirmer.h"

#include "OrvelCore/SecretMasking.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "OrvelCore/EditorText.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {
constexpr std::size_t kShownCharacters = 400;
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

std::string AlertDangerConfirmer::message(const DangerReason& reason) {
  using K = DangerReason::Kind;
  // No default case, so a compiler that checks switches over enumerations can point out a kind
  // that has no text yet.
  switch (reason.kind) {
    case K::deleteBatch:
      // The one text that uses the count: 3 gives "This run contains 3 data-deleting statement(s).
      // Run them all?".
      return "This run contains " + std::to_string(reason.count) + " data-deleting statement(s). Run them all?";
    case K::updateWithoutWhere: return "UPDATE without WHERE \xE2\x80\x94 every row will be modified.";
    case K::deleteWithoutWhere: return "DELETE without WHERE \xE2\x80\x94 every row will be deleted.";
    case K::writeOnProduction: return "Write statement on a PRODUCTION connection.";
    case K::dropOnProduction: return "DROP on a PRODUCTION connection.";
    case K::truncateOnProduction: return "TRUNCATE on a PRODUCTION connection.";
    case K::deleteData: return "This DELETE will remove data.";
    case K::dropObject: return "DROP removes the object and its data.";
    case K::truncateTable: return "TRUNCATE removes every row in the table.";
  }
  return {};
}

// Shown with any account password masked.
std::string AlertDangerConfirmer::shortened(const std::string& statement) {
  // Masking comes before the cut, so it judges the whole statement and not one broken off in the
  // middle of a password clause.
  std::string sql = maskedSecrets(statement);
  auto characters = editortext::graphemes(unicode::toUTF16(sql));
  if (characters.size() <= kShownCharacters) return sql;
  std::u16string kept;
  // Whole graphemes are joined, so the cut never splits a surrogate pair or a combined character.
  // A statement of 400 is shown whole, one of 401 as its first 400 and the ellipsis.
  for (std::size_t i = 0; i < kShownCharacters; ++i) kept += characters[i];
  return unicode::toUTF8(kept) + "\xE2\x80\xA6";
}

std::string AlertDangerConfirmer::typedPrompt(const std::string& objectName, const std::string& sql) {
  // Only the statement is shortened; the name stands in full, because the user has to copy it
  // exactly.
  return "Type \xE2\x80\x9C" + objectName + "\xE2\x80\x9D to confirm.\n\n" + shortened(sql);
}

bool AlertDangerConfirmer::confirm(const DangerLevel& level, const std::string& sql) {
  switch (level.kind) {
    case DangerLevel::Kind::safe:
      return true;
    case DangerLevel::Kind::confirm:
      // Capturing by reference holds because the answer is this call's return value: level and sql
      // stay alive until the dialog has closed.
      return MainActor::run([&] { return simpleConfirm(level.reason, sql); });
    case DangerLevel::Kind::typedConfirm:
      return MainActor::run([&] { return typedConfirm(level.objectName, level.reason, sql); });
  }
  // A level outside the cases above counts as a refusal.
  return false;
}

bool AlertDangerConfirmer::simpleConfirm(const DangerReason& reason, const std::string& sql) {
  return askToRun(message(reason), shortened(sql));
}

bool AlertDangerConfirmer::typedConfirm(const std::string& objectName, const DangerReason& reason,
                                        const std::string& sql) {
  return askForTypedName(objectName, message(reason), typedPrompt(objectName, sql));
}

bool AlertDangerConfirmer::askToRun(const std::string& headline, const std::string& informative) {
  QMessageBox alert(QMessageBox::Warning, "DizuvAD", q(headline));
  alert.setObjectName("dangerConfirmation");
  alert.setInformativeText(q(informative));
  auto* run = alert.addButton("Run Statement", QMessageBox::AcceptRole);
  alert.addButton("Cancel", QMessageBox::RejectRole);
  alert.setDefaultButton(run);
  alert.exec();
  // The clicked button decides, not the result of exec(). Escape or closing the window counts as
  // Cancel, the box's only reject button.
  return alert.clickedButton() == run;
}

bool AlertDangerConfirmer::askForTypedName(const std::string& objectName, const std::string& headline,
                                           const std::string& informative) {
  QDialog alert;
  alert.setObjectName("typedDangerConfirmation");
  alert.setWindowTitle("DizuvAD");
  auto* layout = new QVBoxLayout(&alert);
  // The critical style of the typed question: its icon beside the main text.
  auto* header = new QHBoxLayout;
  auto* icon = new QLabel(&alert);
  icon->setObjectName("criticalIcon");
  icon->setPixmap(alert.style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
  header->addWidget(icon);
  auto* main = new QLabel(q(headline), &alert);
  main->setStyleSheet("font-weight: bold");
  header->addWidget(main, 1);
  layout->addLayout(header);
  auto* prompt = new QLabel(q(informative), &alert);
  prompt->setWordWrap(true);
  // SQL may contain "<" and ">", which automatic format detection could take for markup.
  prompt->setTextFormat(Qt::PlainText);
  layout->addWidget(prompt);
  auto* field = new QLineEdit(&alert);
  field->setObjectName("objectName");
  // The placeholder is not part of text(), so an untouched field does not match a non-empty name.
  field->setPlaceholderText(q(objectName));
  field->setFixedSize(260, 24);
  layout->addWidget(field);
  auto* buttons = new QDialogButtonBox(&alert);
  auto* run = buttons->addButton("Run Statement", QDialogButtonBox::AcceptRole);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  run->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &alert, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &alert, &QDialog::reject);
  layout->addWidget(buttons);
  field->setFocus();
  // A wrong name clears the field and asks again, until it is typed exactly or the user cancels.
  for (;;) {
    // accept() only hides the dialog, so the same one can be run again with its widgets intact.
    if (alert.exec() != QDialog::Accepted) return false;
    // Case and spaces count: for "Users", neither "users" nor "Users " is accepted.
    if (field->text() == q(objectName)) return true;
    field->clear();
  }
}

}  // namespace orvel
