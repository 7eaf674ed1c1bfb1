#include "OrvelUI/Views/Assistant/AIPanelView.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "OrvelCore/DiagnosticLog.h"
#include "OrvelUI/Views/Assistant/AIToolDisplay.h"
#include "OrvelUI/Views/Assistant/MessageVersionBar.h"
#include "OrvelUI/Views/Assistant/TurnView.h"
#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

bool AIPanelView::isBlankAnswer(const AITurn& turn) {
  return turn.role == AITurn::Role::assistant && turn.text.empty() && turn.plan.empty() && turn.workSteps().empty() &&
         !turn.hadToolCall() && !turn.hadReasoning() && turn.artifactRefs.empty();
}

// While a call waits on the approval card it has not started: the line under the
// transcript names what waits, and for a tool server's call, the server.
std::optional<QString> AIPanelView::approvalWaitText() const {
  if (const auto& mcp = controller_->pendingMCPApproval()) {
    return L("Waiting for approval: %@", QString::fromStdString(mcp->toolName) + L(" on ") +
                                             AIToolDisplay::serverName(mcp->serverID, controller_->mcpAllowlist()));
  }
  if (controller_->pendingApproval()) {
    auto session = controller_->aiSession();
    const auto& running = session ? session->runningTool() : std::nullopt;
    return L("Waiting for approval: %@", AIToolDisplay::label(running.value_or("run_sql")));
  }
  return std::nullopt;
}

// The running step of the last answer is the call that waits: its row says so, in the
// quiet colour, and turns back to "Running" once the call was answered.
void AIPanelView::markStepsAwaitingApproval(bool waiting) {
  TurnView* last = nullptr;
  for (int i = transcript_->count() - 2; i >= 0 && !last; --i)
    last = qobject_cast<TurnView*>(transcript_->itemAt(i)->widget());
  const QString running = L("Running"), awaiting = L("Waiting for approval");
  for (auto* view : findChildren<TurnView*>()) {
    for (auto* status : view->findChildren<QLabel*>("chatToolStatus")) {
      if (waiting && view == last && status->text() == running) {
        status->setText(awaiting);
        status->setStyleSheet(QString());
        status->setForegroundRole(QPalette::PlaceholderText);
      } else if ((!waiting || view != last) && status->text() == awaiting) {
        status->setText(running);
        status->setStyleSheet("color: red;");
      }
    }
  }
}

void AIPanelView::refreshTranscript() {
  auto session = controller_->aiSession();
  const std::vector<AITurn> none;
  const auto& turns = session ? session->transcript() : none;
  const bool streaming = session && session->isStreaming();
  // One view per turn, kept while the transcript grows; the last stretch item stays last.
  while (transcript_->count() - 1 > static_cast<int>(turns.size())) {
    auto* item = transcript_->takeAt(transcript_->count() - 2);
    delete item->widget();
    delete item;
  }
  for (std::size_t i = 0; i < turns.size(); ++i) {
    TurnView* view = nullptr;
    if (static_cast<int>(i) < transcript_->count() - 1) {
      view = qobject_cast<TurnView*>(transcript_->itemAt(static_cast<int>(i))->widget());
    } else {
      view = new TurnView(chatActions_, transcript_->parentWidget());
      view->addHeaderControls(new MessageVersionBar(controller_, view));
      transcript_->insertWidget(transcript_->count() - 1, view);
    }
    const bool live = streaming && i + 1 == turns.size();
    view->setTurn(turns[i], live);
    auto subAgents = session ? session->subThreadsFor(turns[i].id) : std::vector<SubAgentTranscript>{};
    // An answer with nothing in it yet, and no reply coming (one that waits for the user's
    // word on a report), shows no bare header.
    view->setVisible(live || !isBlankAnswer(turns[i]) || !subAgents.empty());
    view->setSubAgents(std::move(subAgents));
    if (auto* versions = view->findChild<MessageVersionBar*>()) versions->setTurn(turns[i], !streaming);
  }
  emptyHint_->setVisible(turns.empty());
  const auto& running = session ? session->runningTool() : std::nullopt;
  const auto waiting = approvalWaitText();
  // Stopped while a write it sent runs, the reply ends once the write has.
  const bool finishingFirst = session && session->stopWaitsForTool();
  runningTool_->setText(waiting          ? *waiting
                        : finishingFirst ? L(AISession::stoppingAfterToolText)
                        : running        ? AIToolDisplay::runningLine(*running, controller_->mcpAllowlist())
                                         : QString());
  runningTool_->setVisible(running.has_value() || waiting.has_value());
  markStepsAwaitingApproval(waiting.has_value());
  // A queued message that starts its turn after the reply before it shows from the bottom
  // again even when the user had scrolled up; a message just sent was brought there already.
  if (turns.size() > shownTurns_ && !turns.empty()) {
    const bool startsTurn = turns.back().role == AITurn::Role::user ||
                            (turns.size() >= 2 && turns[turns.size() - 2].role == AITurn::Role::user);
    if (startsTurn && shownTurns_ > 0 && !sendingTurn_) scrollToBottomImmediately("queued message drained");
    if (startsTurn && turns.back().role == AITurn::Role::assistant) sendingTurn_ = false;  // the reply began
  }
  shownTurns_ = turns.size();
}

bool AIPanelView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    userScrolled();
  } else if (event->type() == QEvent::KeyPress && watched == transcriptScroll_) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Home:
      case Qt::Key_End: userScrolled(); break;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void AIPanelView::userScrolled() {
  userScrolling_ = true;
  userScrollTimer_->start();
}

void AIPanelView::checkBottomState() {
  auto* bar = transcriptScroll_->verticalScrollBar();
  const int distance = bar->maximum() - bar->value();
  if (distance <= 45) {
    if (pinnedToBottom_) return;
    DiagnosticLog::shared().event("scroll: isPinnedToBottom -> true (checkBottomState)",
                                  "distanceToBottom=" + std::to_string(distance));
    pinnedToBottom_ = true;
  } else if (userScrolling_ && pinnedToBottom_) {
    DiagnosticLog::shared().event("scroll: isPinnedToBottom -> false (checkBottomState, user scrolled)",
                                  "distanceToBottom=" + std::to_string(distance));
    pinnedToBottom_ = false;
  }
}

void AIPanelView::scrollToBottomImmediately(const char* reason) {
  DiagnosticLog::shared().event(std::string("scroll: ") + reason + " resetting isPinnedToBottom",
                                std::string("wasAlready=") + (pinnedToBottom_ ? "true" : "false"));
  userScrolling_ = false;
  userScrollTimer_->stop();
  pinnedToBottom_ = true;
  auto* bar = transcriptScroll_->verticalScrollBar();
  bar->setValue(bar->maximum());
  // The new rows are laid out on the next turn of the event loop.
  QTimer::singleShot(0, this, [this] {
    if (pinnedToBottom_) transcriptScroll_->verticalScrollBar()->setValue(transcriptScroll_->verticalScrollBar()->maximum());
  });
}

}  // namespace orvel
