/*
 * Runs an action at once, or first puts a window-modal warning in front of it. The warning is
 * opened without blocking, so the caller goes on before the user has answered; the action is
 * therefore copied into the click handler, and the box deletes itself when closed.
 */
#include "OrvelUI/Views/Shell/OpenTransactionQuestion.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/SharedControls.h"

namespace orvel {

void askBeforeEndingOpenTransaction(QWidget* parent, bool transactionOpen, std::function<void()> action) {
  if (!transactionOpen) return action();
  auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("DizuvAD"), L("Roll back the open transaction?"),
                                QMessageBox::NoButton, parent);
  alert->setObjectName("openTransactionAlert");
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  alert->setInformativeText(
      L("Its changes are not committed. Leaving this connection rolls them back; Cancel keeps the "
        "connection, and Commit saves them."));
  auto* rollBack = alert->addButton(L("Roll Back"), QMessageBox::DestructiveRole);
  auto* cancel = alert->addButton(L("Cancel"), QMessageBox::RejectRole);
  // Losing work is never the default answer.
  alert->setDefaultButton(cancel);
  // Escape and the window's close button count as Cancel, so the action does not run.
  alert->setEscapeButton(cancel);
  keepTitleWhole(alert);
  // Compares the clicked button itself, not its role or its translated title.
  QObject::connect(alert, &QMessageBox::buttonClicked, alert, [rollBack, action](QAbstractButton* clicked) {
    if (clicked == rollBack) action();
  });
  alert->open();
}

}  // namespace orvel
