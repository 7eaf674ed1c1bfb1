// Sending, the answers of the interaction cards, and the conversation history. The chat
// session's operations that wait for the service or the store run on detached threads;
// what they change is read back on the main actor.
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"
#include "OrvelUI/Models/Assistant/AIPanelController.h"

namespace orvel {
namespace {

// Cuts these six ASCII whitespace characters from both ends and leaves inner ones alone. Text made
// only of them comes back empty, which prepareSend takes as nothing to send.
std::string trimmedText(const std::string& text) {
  auto begin = text.find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string::npos) return {};
  // The last match must exist, since begin was found. For "  hi " begin is 2 and the last kept
  // index is 3, so the length is 3 - 2 + 1 = 2.
  return text.substr(begin, text.find_last_not_of(" \t\r\n\f\v") - begin + 1);
}

}  // namespace

// Runs work on a detached thread and then posts the follow-up to the main actor. The controller is
// held only weakly, so a follow-up that arrives after it is gone is dropped. The work gets no
// controller at all: callers capture the session pointer and copies of what they need, and touch
// the controller's fields only in the follow-up.
void AIPanelController::inBackground(std::function<void()> work, std::function<void(AIPanelController&)> then) {
  std::weak_ptr<AIPanelController> weak = weak_from_this();
  runDetached([weak, work = std::move(work), then = std::move(then)] {
    if (work) work();
    if (!then) return;
    MainActor::post([weak, then] {
      if (auto controller = weak.lock()) then(*controller);
    });
  });
}

// ---- Sending.

void AIPanelController::setDraft(std::string text) {
  if (text == draft_) return;
  draft_ = std::move(text);
  changed.emit(Field::draft);
}

void AIPanelController::setEditingMessageID(std::optional<Uuid> id) {
  if (id == editingMessageID_) return;
  editingMessageID_ = std::move(id);
  changed.emit(Field::editingMessageID);
}

// Takes the draft and turns it into an admission that send later runs. The returns before the
// draft is cleared leave both the draft and the editing state as they were.
std::optional<AIPanelController::PreparedSend> AIPanelController::prepareSend() {
  if (availability() != Availability::ready || !aiSession_) return std::nullopt;
  std::string text = trimmedText(draft_);
  if (text.empty()) return std::nullopt;
  setDraft({});
  // Cleared for each message that gets this far, so a value set during an earlier turn does not
  // carry over to this one.
  autoApproveSafeThisTurn_ = false;
  if (editingMessageID_) {
    // Copied by value because the next line resets the optional; a reference into it would no
    // longer be valid for prepareEdit.
    Uuid id = *editingMessageID_;
    setEditingMessageID(std::nullopt);
    auto admission = aiSession_->prepareEdit(id, text);
    if (!admission) return std::nullopt;
    return PreparedSend{*admission};
  }
  // No on-device model exists here: with the setting on, the message still goes to the
  // agent service (the panel says so).
  return PreparedSend{aiSession_->admitSend(text)};
}

void AIPanelController::send(const PreparedSend& prepared) {
  auto session = aiSession_;
  if (!session) return;
  // Session and admission are both copied into the closure, so the run keeps its session alive
  // even if the controller is given another one. The thread list is read again once the run
  // returns.
  auto admission = prepared.admission;
  inBackground([session, admission] { session->run(admission); },
               [](AIPanelController& c) { c.refreshThreads(false); });
}

void AIPanelController::retryUnsentMessage() {
  auto session = aiSession_;
  if (!session || !session->canRetryUnsentMessage()) return;
  inBackground([session] { session->retryUnsentMessage(); }, [](AIPanelController& c) { c.refreshThreads(false); });
}

void AIPanelController::stopReply() {
  if (aiSession_) aiSession_->stopReply();
}

void AIPanelController::removeQueuedMessage(std::ptrdiff_t index) {
  if (aiSession_) aiSession_->removeQueuedMessage(index);
}

// ---- Report and clarification answers.

void AIPanelController::guarded(bool AIPanelController::*flag, std::function<void(AISession&)> work) {
  // A call made while the flag is up is dropped, not queued, so a double click sends one answer.
  // Because the flag is passed as a member pointer, the callers choose which actions exclude each
  // other: the two report answers and the clarification share one flag, and submitting a report
  // has its own.
  if (this->*flag) return;
  this->*flag = true;
  changed.emit(Field::resolving);
  auto session = aiSession_;
  inBackground(
      [session, work = std::move(work)] {
        if (session) work(*session);
      },
      [flag](AIPanelController& c) {
        // Runs even when there was no session to work on; otherwise the flag would stay up and
        // block every later answer.
        c.*flag = false;
        c.changed.emit(Field::resolving);
      });
}

bool AIPanelController::isInteractionResolving() const {
  // The local flag goes up before the work reaches its thread, so it covers the gap until the
  // session reports its own state. Submitting a report does not count here; reportSubmissionState
  // covers that.
  return isResolvingLocally_ || (aiSession_ && aiSession_->isInteractionResolving());
}

AISession::ReportSubmissionState AIPanelController::reportSubmissionState() const {
  if (isSubmittingReportLocally_) return AISession::ReportSubmissionState::submitting();
  return aiSession_ ? aiSession_->reportSubmissionState() : AISession::ReportSubmissionState::idle();
}

void AIPanelController::resolveClarification(const AISession::ClarificationResolution& resolution) {
  guarded(&AIPanelController::isResolvingLocally_,
          [resolution](AISession& session) { session.resolveClarification(resolution); });
}

void AIPanelController::resolveReport(bool confirmed, bool attachContext) {
  guarded(&AIPanelController::isResolvingLocally_,
          [=](AISession& session) { session.resolveReport(confirmed, attachContext); });
}

void AIPanelController::resolveReportDraft(bool confirmed, bool attachContext) {
  guarded(&AIPanelController::isResolvingLocally_,
          [=](AISession& session) { session.resolveReportDraft(confirmed, attachContext); });
}

void AIPanelController::submitConfirmedReport() {
  guarded(&AIPanelController::isSubmittingReportLocally_, [](AISession& session) { session.submitConfirmedReport(); });
}

void AIPanelController::updateReportDescription(const std::string& text) {
  if (aiSession_) aiSession_->updateReportDescription(text);
}

void AIPanelController::updateReportAttachContext(bool attach) {
  if (aiSession_) aiSession_->updateReportAttachContext(attach);
}

void AIPanelController::updateReportDraftAttachContext(bool attach) {
  if (aiSession_) aiSession_->updateReportDraftAttachContext(attach);
}

void AIPanelController::prepareReportContextSummary() {
  auto session = aiSession_;
  if (session) inBackground([session] { session->prepareReportContextSummary(); });
}

// ---- Conversation history.

bool AIPanelController::canChangeThread() const { return !aiSession_ || aiSession_->canChangeThread(); }

void AIPanelController::refreshThreads(bool autoLoadLatest) {
  auto session = aiSession_;
  // Shared by both closures: the work fills it before the follow-up is posted, and only then is it
  // read. Without a session it stays empty, and the list becomes empty too.
  auto page = std::make_shared<std::vector<AIThreadSummary>>();
  inBackground(
      [session, page] {
        if (session) *page = session->availableThreads(threadPageSize);
      },
      [session, page, autoLoadLatest](AIPanelController& c) {
        if (c.aiSession_ != session) return;  // rebound meanwhile: that binding refreshes
        c.threads_ = std::move(*page);
        // A full page is taken as a sign of more. If exactly threadPageSize threads exist the flag
        // is true, and the next load gets an empty page and clears it.
        c.hasMoreThreads_ = c.threads_.size() >= static_cast<std::size_t>(threadPageSize);
        c.changed.emit(Field::threads);
        // The latest thread is opened only when asked for and only into a session with no current
        // thread and an empty transcript, so a conversation on screen is not replaced.
        if (!autoLoadLatest || !session || session->currentThreadID()) return;
        if (session->transcript().empty() && !c.threads_.empty()) c.openThread(c.threads_.front().id);
      });
}

void AIPanelController::loadMoreThreads() {
  if (!hasMoreThreads_ || isLoadingMore_ || threads_.empty()) return;
  // The last row is the cursor for the next page, its time and id passed together. It is a copy
  // because threads_ can change while the query runs.
  const AIThreadSummary last = threads_.back();
  // Set before the query starts, since a second call from the same cursor would append the same
  // page twice.
  isLoadingMore_ = true;
  changed.emit(Field::threads);
  auto session = aiSession_;
  auto page = std::make_shared<std::vector<AIThreadSummary>>();
  inBackground(
      [session, page, last] {
        if (session)
          *page = session->availableThreads(threadPageSize, static_cast<std::int64_t>(last.updatedAt), last.id);
      },
      [page](AIPanelController& c) {
        c.threads_.insert(c.threads_.end(), page->begin(), page->end());
        // Measures the new page, not the whole list, which is already at least a page long after
        // one full load.
        c.hasMoreThreads_ = page->size() >= static_cast<std::size_t>(threadPageSize);
        c.isLoadingMore_ = false;
        c.changed.emit(Field::threads);
      });
}

void AIPanelController::openThread(const std::string& id) {
  auto session = aiSession_;
  if (!session || !session->canChangeThread()) return;
  inBackground([session, id] { session->openThread(id); });
}

void AIPanelController::deleteThread(const std::string& id) {
  auto session = aiSession_;
  // Unlike openThread, a missing session does not stop here: nothing is deleted, but the list is
  // still refreshed.
  if (session && !session->canChangeThread()) return;
  inBackground(
      [session, id] {
        if (session) session->deleteThread(id);
      },
      [](AIPanelController& c) { c.refreshThreads(false); });
}

void AIPanelController::newChat() {
  if (!aiSession_ || !aiSession_->canChangeThread()) return;
  aiSession_->startNewThread();
  // False matters here: with true, the refresh could load the latest thread into the chat that was
  // just started empty.
  refreshThreads(false);
}

}  // namespace orvel
