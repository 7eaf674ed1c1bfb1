/*
 * Connects the command palette to the assistant's controller: it supplies the controller with
 * callbacks and builds the function that routes a typed question. Both paths ask the user through
 * askWithAlert(), which reports its answer later through a callback. Because the window or the
 * controller may be gone by then, the window is held by QPointer and the controller by weak
 * pointers, checked again when needed.
 */
#include "OrvelUI/Views/Assistant/PaletteQuestionRouting.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "OrvelUI/Models/Commands/CommandPaletteEntries.h"
#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {
namespace {

// A window-modal alert over whatever is modal now (the palette), else over the window;
// `answer` hears once whether the user accepted, also when the alert goes away unanswered.
void askWithAlert(QWidget* host, const QString& name, const QString& text, const QString& detail,
                  const QString& acceptTitle, std::function<void(bool)> answer) {
  QWidget* over = QApplication::activeModalWidget();
  if (!over) over = host;
  // With nothing to place the alert over, the answer is a refusal, given at once, before this
  // function returns.
  if (!over) return answer(false);
  auto* box = new QMessageBox(QMessageBox::Question, L("DizuvAD"), text, QMessageBox::NoButton, over);
  box->setObjectName(name);
  box->setInformativeText(detail);
  box->setAttribute(Qt::WA_DeleteOnClose);
  auto* accept = box->addButton(acceptTitle, QMessageBox::AcceptRole);
  accept->setObjectName(name + "Accept");
  auto* cancel = box->addButton(QMessageBox::Cancel);
  // Cancel is both the default and the Escape button, so a stray Return or Escape refuses.
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  // Shared by the copies of `once` in both connections below, so whichever signal comes first
  // gives the answer and the other is ignored.
  auto settled = std::make_shared<bool>(false);
  auto once = [settled, answer](bool yes) {
    if (*settled) return;
    *settled = true;
    answer(yes);
  };
  QObject::connect(box, &QMessageBox::finished, box, [box, accept, once] { once(box->clickedButton() == accept); });
  // Covers an alert destroyed without finishing, for example along with its parent. After a normal
  // close this fires as well, and `settled` swallows it. There is no context object here, and the
  // lambda does not touch the box.
  QObject::connect(box, &QObject::destroyed, [once] { once(false); });
  box->setWindowModality(Qt::WindowModal);
  // open() returns immediately; the answer arrives through the signals above.
  box->open();
}

}  // namespace

void addPaletteServices(AIPanelController::WorkspaceCallbacks& callbacks,
                        std::function<WorkspaceMenuActions()> menuActions, UserDefaults& defaults, QWidget* host) {
  // The menu actions are fetched on each call, so titles and enabled states are those of that
  // moment. Without a `menuActions` function the list is empty.
  callbacks.uiActionEntries = [menuActions] {
    std::vector<UIActionEntry> entries;
    if (!menuActions) return entries;
    for (auto& entry : CommandPaletteEntries::build(menuActions(), [](const char* text) { return L(text).toStdString(); }))
      entries.push_back({entry.action, entry.title, entry.isEnabled, std::move(entry.perform)});
    return entries;
  };
  // Turns null when the window is destroyed; the alert then goes over an active modal widget or is
  // answered with a refusal.
  QPointer<QWidget> window(host);
  callbacks.confirmUIAction = [window](const UIActionEntry& entry, std::function<void(bool)> answer) {
    const QString title = QString::fromStdString(entry.title);
    askWithAlert(window, QStringLiteral("paletteActionConfirm"),
                 L("The assistant wants to run \xE2\x80\x9C%@\xE2\x80\x9D.", title),
                 L("It was asked from the command palette. Run it?"), title, std::move(answer));
  };
  callbacks.paletteConsentGiven = [&defaults] { return defaults.boolValue(paletteConsentKey, false); };
  callbacks.givePaletteConsent = [&defaults] { defaults.set(paletteConsentKey, true); };
}

PaletteQuestionRouter makePaletteQuestionRouter(const std::shared_ptr<AIPanelController>& controller, QWidget* host) {
  std::weak_ptr<AIPanelController> weak = controller;
  QPointer<QWidget> window(host);
  return [weak, window](const std::string& query, std::function<bool()> isCurrent, std::function<void(PaletteAnswer)> done) {
    auto c = weak.lock();
    if (!c) return done(PaletteAnswer{});
    auto notSent = [done] { done(PaletteAnswer{false, L("The question was not sent.").toStdString()}); };
    // Takes the controller from the weak pointer anew, since this may run long after the router
    // was called, once the consent alert is answered. `query` is captured as a copy for the same
    // reason.
    auto forward = [weak, query, isCurrent, done, notSent] {
      auto c = weak.lock();
      if (!c) return done(PaletteAnswer{});
      c->routeCommandPaletteQuery(query, isCurrent, [done, notSent](AIPanelController::PaletteAnswer answer) {
        // A reply that still needs consent ends as "not sent" instead of raising a second alert.
        if (answer.needsConsent) return notSent();
        done(PaletteAnswer{answer.performed, answer.reply});
      });
    };
    // When no consent is needed the question goes out directly, without an alert.
    if (!c->paletteQuestionNeedsConsent()) return forward();
    askWithAlert(window, QStringLiteral("paletteConsentAlert"), L("Ask the assistant without a connection?"),
                 L("Your question goes to the agent service together with the names of this window's commands, and "
                   "the assistant may read your slowest recorded statements, their SQL text included."),
                 L("Allow and Ask"), [c = std::weak_ptr<AIPanelController>(c), forward, notSent](bool yes) {
                   auto controller = c.lock();
                   if (!yes || !controller) return notSent();
                   // Consent is recorded before the question is forwarded, and only after a yes; a
                   // refusal stores nothing, so it is not remembered here.
                   if (controller->callbacks().givePaletteConsent) controller->callbacks().givePaletteConsent();
                   forward();
                 });
  };
}

}  // namespace orvel
