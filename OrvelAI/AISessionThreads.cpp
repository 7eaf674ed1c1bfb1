/*
 * Moves a session between stored conversations: it lists them, rebuilds a transcript from the
 * store, saves what has no full answer yet, and handles deletion, edits and switching between
 * sibling messages. Opening reads the store first and then hands the finished turns to loadThread
 * on the main actor, which replaces the session's state in one go. Saving runs the other way:
 * savePendingMessages writes unanswered turns, queued texts and the draft with a position, and
 * pendingTurns and activeTurns use that position to put the turns back. A change of thread is
 * refused while a reply streams, an interaction is active or a report draft is pending.
 */
#include <algorithm>
#include "OrvelAI/AISession.h"
#include "OrvelAI/AISessionSupport.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

using aisession::onMain;
using aisession::trimmedText;

namespace {
// The stored state of a message waiting in line behind a reply; a build that does not know
// it reads it as failed.
constexpr const char* queuedStateName = "queued";
// The stored state of the composer's unsent text.
constexpr const char* draftStateName = "draft";
// A stored position from here on is the message's place in the conversation (plus this);
// below it, as older builds stored it, only its place among the unanswered ones.
constexpr std::int64_t placeInConversation = std::int64_t{1} << 32;
}  // namespace

// openThread tests this before its store work and loadThread tests it again after, because the
// state can change between two separate main actor calls.
bool AISession::canChangeThread() const { return !isStreaming_ && !activeInteraction_ && !pendingReportDraft_; }

// Resets the session's memory of the thread and leaves its stored messages alone. With threadID_
// empty, savePendingMessages returns early until a thread is set again.
void AISession::startNewThread() {
  if (!canChangeThread()) return;
  assign(threadID_, std::optional<std::string>(), Field::threadID);
  transcript_.clear();
  notify(Field::transcript);
  subThreads_.clear();
  notify(Field::subThreads);
  subThreadIDsByParentTurn_.clear();
  notify(Field::subThreadIDsByParentTurn);
  if (activeInteraction_) setActiveInteraction(std::nullopt);
  assign(pendingReportDraft_, std::optional<PendingReportDraft>(), Field::pendingReportDraft);
  assign(confirmedReportDraft_, std::optional<ConfirmedReportDraft>(), Field::confirmedReportDraft);
  clearReportContextReview();
  assign(reportSubmissionState_, ReportSubmissionState::idle(), Field::reportSubmissionState);
  assign(queuedMessages_, std::vector<std::string>(), Field::queuedMessages);
  assign(queuedMessageWasDisplayed_, std::vector<bool>(), Field::queuedMessageWasDisplayed);
  assign(queuedMessageRunsLocally_, std::vector<bool>(), Field::queuedMessageRunsLocally);
  assign(lastError_, std::optional<std::string>(), Field::lastError);
  assign(requiresClientUpdate_, false, Field::requiresClientUpdate);
  assign(capabilityErrorKey_, std::optional<std::string>(), Field::capabilityErrorLocalizationKey);
  assign(controlDeliveryErrorKey_, std::optional<std::string>(), Field::controlDeliveryErrorLocalizationKey);
  assign(totalTokens_, std::int64_t{0}, Field::totalTokens);
}

// Returns one page of threads after a cursor. Both parts of the cursor are needed; with only one,
// the page starts at the first thread. With threads A, B, C, D, a limit of 2 and B as cursor,
// first becomes 2 and the page is C, D. No store, or a store that fails, gives an empty page.
std::vector<AIThreadSummary> AISession::availableThreads(int limit, std::optional<std::int64_t> beforeUpdatedAt,
                                                         const std::optional<std::string>& beforeID) {
  std::vector<AIThreadRecord> threads;
  try {
    if (store_) threads = store_->aiThreads(dialect_, connectionKey_);
  } catch (...) {
  }
  // The cursor time is in whole seconds, so a thread's time is cut down before the comparison:
  // 100.9 counts as 100.
  auto wholeSeconds = [](const AIThreadRecord& t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.updatedAt.time_since_epoch()).count();
  };
  std::size_t first = 0;
  if (beforeUpdatedAt && beforeID) {
    // An ID that does not parse matches no thread, so the search below falls through to the time
    // comparison.
    const auto cursorID = Uuid::parse(*beforeID);
    auto cursor = std::find_if(threads.begin(), threads.end(),
                               [&](const AIThreadRecord& t) { return cursorID && t.id == *cursorID; });
    // The cursor thread ended the page before, so this one starts just after it. The fallback by
    // time relies on the newest threads coming first: with times 105, 103, 103, 101 and a cursor
    // at 103 it stops at index 3.
    if (cursor != threads.end()) {
      first = static_cast<std::size_t>(cursor - threads.begin()) + 1;
    } else {
      // The cursor thread is gone: go on after every thread of its second or newer.
      while (first < threads.size() && wholeSeconds(threads[first]) >= *beforeUpdatedAt) ++first;
    }
  }
  std::vector<AIThreadSummary> page;
  // A negative limit would turn into a huge unsigned number, so it is raised to 0 first and gives
  // an empty page.
  for (std::size_t i = first; i < threads.size() && page.size() < static_cast<std::size_t>(std::max(0, limit)); ++i) {
    const auto& t = threads[i];
    page.push_back(AIThreadSummary{t.id.uppercaseString(), t.title && !t.title->empty() ? *t.title : "Untitled",
                                   std::chrono::duration<double>(t.updatedAt.time_since_epoch()).count()});
  }
  return page;
}

// Builds the transcript from the stored active messages and merges the unanswered ones in. A
// failure to read the active messages goes up to the caller, so openThread can report it and
// selectSibling can keep the transcript.
std::vector<AITurn> AISession::activeTurns(const Uuid& threadID) {
  std::vector<AITurn> turns;
  for (const auto& message : store_->activeAIMessages(threadID)) {
    // A message of nothing but white space gets no turn, and the others are shown trimmed.
    const auto text = trimmedText(message.content);
    if (text.empty()) continue;
    AITurn turn;
    turn.messageID = message.id;
    turn.text = text;
    if (message.role == "user") {
      turn.role = AITurn::Role::user;
    } else if (message.role == "assistant") {
      turn.role = AITurn::Role::assistant;
      turn.artifactRefs = decodeArtifactRefs(message.artifactsJSON);
    } else {
      continue;
    }
    turns.push_back(std::move(turn));
  }
  // Each message without a full answer goes back to its place among the answered ones (a
  // half-answered one may have answered ones after it); one stored without it, after them.
  for (auto& [place, pending] : pendingTurns(threadID)) {
    // Places count every turn of the saved transcript, also the pending ones before it, so earlier
    // insertions must already be in the list. A failed message saved at 2 with its partial answer
    // at 3 goes in first; then one saved at 4 lands right behind the pair. A place past the end is
    // cut to the end.
    const auto at = std::min(place.value_or(turns.size()), turns.size());
    turns.insert(turns.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(pending.begin()),
                 std::make_move_iterator(pending.end()));
  }
  return turns;
}

// The stored messages without a full answer, after the answered ones, in their states. One
// that was on its way when the conversation was closed may or may not have arrived: it is
// offered for Retry.
std::vector<std::pair<std::optional<std::size_t>, std::vector<AITurn>>> AISession::pendingTurns(const Uuid& threadID) {
  std::vector<AIPendingMessageRecord> records;
  try {
    records = store_->pendingAIMessages(threadID);
  } catch (...) {
    // Without the pending messages the answered part of the conversation still opens.
    return {};
  }
  std::vector<std::pair<std::optional<std::size_t>, std::vector<AITurn>>> placed;
  for (const auto& record : records) {
    std::optional<std::size_t> place;
    // A stored value of 2^32 + 5 gives place 5; a plain 2 gives no place, and the message goes to
    // the end.
    if (record.position >= placeInConversation) place = static_cast<std::size_t>(record.position - placeInConversation);
    // The reference holds only until the next emplace_back, so each record takes its own. A draft
    // record leaves an empty entry here, which inserts nothing.
    auto& turns = placed.emplace_back(place, std::vector<AITurn>{}).second;
    if (record.state == draftStateName) continue;
    AITurn turn;
    // Keeping the stored ID means the next save writes the message under the same one.
    turn.id = record.id;
    turn.role = AITurn::Role::user;
    turn.text = record.text;
    turn.delivery = AITurn::deliveryNamed(record.state);
    turn.deliveryProblem = record.problem.value_or("");
    // It waited in line behind a reply that the close ended: it follows, not sent.
    if (record.state == queuedStateName) turn.deliveryProblem = notSentText;
    const bool wasOnItsWay = turn.delivery == AITurn::Delivery::answered ||
                             turn.delivery == AITurn::Delivery::sending ||
                             turn.delivery == AITurn::Delivery::waitingForService ||
                             turn.delivery == AITurn::Delivery::answering;
    // Text that arrived decides the outcome: with some, the message counts as answered in part;
    // with none or an empty one, it becomes failed. Records in other states keep theirs.
    if (wasOnItsWay && record.partialAnswer && !record.partialAnswer->empty()) {
      // The service had it and was answering: what arrived is kept, answered in part.
      turn.delivery = AITurn::Delivery::answeredInPart;
      turn.deliveryProblem = std::string(closedMidAnswerText) + " " + answerCutOffText;
    } else if (wasOnItsWay) {
      turn.delivery = AITurn::Delivery::failed;
      turn.deliveryProblem = interruptedText;
    }
    turns.push_back(std::move(turn));
    // The answer must directly follow its message, since savePendingMessages looks for it in the
    // next turn and uses the incomplete mark to find it. Even an empty one is added, because it
    // held a place in the transcript when the later positions were counted.
    if (record.partialAnswer) {
      AITurn answer;
      answer.role = AITurn::Role::assistant;
      answer.text = *record.partialAnswer;
      answer.incomplete = true;
      turns.push_back(std::move(answer));
    }
  }
  return placed;
}

// Gives the first stored draft text, or an empty string when there is none or the store fails.
std::string AISession::pendingDraft(const Uuid& threadID) {
  try {
    for (const auto& record : store_->pendingAIMessages(threadID))
      if (record.state == draftStateName) return record.text;
  } catch (...) {
  }
  return {};
}

// The flag is read under the mutex that guards the reply stream; it may change as soon as the lock
// is released.
bool AISession::wasStopped() {
  std::lock_guard lock(replyStreamMutex_);
  return replyStopped_;
}

// Rebuilds the thread's whole pending list on each call: unanswered turns, then queued texts, then
// the draft. The list is handed to the store even when it is empty. Nothing is saved without a
// store or a valid thread, or once the session is closed.
void AISession::savePendingMessages() {
  if (!store_ || !threadID_ || closed_) return;
  const auto thread = Uuid::parse(*threadID_);
  if (!thread) return;
  std::vector<AIPendingMessageRecord> records;
  for (std::size_t i = 0; i < transcript_.size(); ++i) {
    const auto& turn = transcript_[i];
    if (!turn.isPending()) continue;
    AIPendingMessageRecord record;
    record.id = turn.id;
    record.threadID = *thread;
    // The index counts answered turns and partial answers too, so it is the exact spot in the
    // transcript: index 3 is stored as 2^32 + 3.
    record.position = placeInConversation + static_cast<std::int64_t>(i);
    record.text = turn.text;
    record.state = AITurn::deliveryName(turn.delivery);
    if (!turn.deliveryProblem.empty()) record.problem = turn.deliveryProblem;
    // The part of an answer that was cut off, or that is arriving now.
    if (i + 1 < transcript_.size() && transcript_[i + 1].role == AITurn::Role::assistant &&
        (transcript_[i + 1].incomplete || turn.delivery == AITurn::Delivery::answering))
      record.partialAnswer = transcript_[i + 1].text;
    record.createdAt = now_();
    records.push_back(std::move(record));
  }
  for (const auto& text : queuedMessages_) {
    AIPendingMessageRecord record;
    // Queued texts are plain strings without an ID, so each save gives them a new one.
    record.id = Uuid::random();
    record.threadID = *thread;
    // Adding the records so far keeps positions rising and past the end of the transcript. With 4
    // turns, one of them pending, the first queued text gets 5 and the next 6; on loading both are
    // cut to the end and keep their order.
    record.position = placeInConversation + static_cast<std::int64_t>(transcript_.size() + records.size());
    record.text = text;
    record.state = queuedStateName;
    record.createdAt = now_();
    records.push_back(std::move(record));
  }
  // The trimmed text only decides whether there is a draft; the text is stored as typed.
  if (!aisession::trimmedText(draft_).empty()) {
    AIPendingMessageRecord record;
    record.id = Uuid::random();
    record.threadID = *thread;
    // Stays below placeInConversation, so it reads as having no place; pendingTurns makes no turn
    // from a draft anyway.
    record.position = static_cast<std::int64_t>(records.size());
    record.text = draft_;
    record.state = draftStateName;
    record.createdAt = now_();
    records.push_back(std::move(record));
  }
  try {
    // The queue writes in order; nothing waits for this one.
    (void)store_->savePendingAIMessagesAsync(*thread, std::move(records));
  } catch (...) {
  }
}

void AISession::openThread(const std::string& id) {
  if (!onMain([&] { return canChangeThread(); })) return;
  try {
    auto uuid = Uuid::parse(id);
    // Both errors are thrown into the catch below, so a bad or unknown ID ends up in lastError_
    // and the current thread stays open.
    if (!uuid) throw AITransportError::badResponse(400, "Invalid thread ID");
    if (!store_->aiThread(*uuid)) throw AITransportError::badResponse(404, "Thread not found");
    auto turns = activeTurns(*uuid);
    const auto draft = pendingDraft(*uuid);
    onMain([&] { loadThread(id, std::move(turns), {}, draft); });
  } catch (...) {
    auto error = std::current_exception();
    onMain([&] { assign(lastError_, std::optional<std::string>(describe(error, backendAddress_)), Field::lastError); });
  }
}

// Replaces the session's thread with the given turns. Texts in queued are added at the end as
// failed user messages, so they can be seen but are not sent from here.
void AISession::loadThread(const std::string& id, std::vector<AITurn> turns, const std::vector<std::string>& queued,
                           const std::string& draft) {
  if (!canChangeThread()) return;
  assign(threadID_, std::optional<std::string>(id), Field::threadID);
  transcript_ = std::move(turns);
  assign(draft_, draft, Field::keptDraft);
  for (const auto& text : queued) {
    AITurn turn;
    turn.role = AITurn::Role::user;
    turn.text = text;
    turn.delivery = AITurn::Delivery::failed;
    turn.deliveryProblem = notSentText;
    transcript_.push_back(std::move(turn));
  }
  // Must follow the setting of threadID_, draft_ and the transcript, since the save reads all
  // three.
  if (!queued.empty()) savePendingMessages();
  // Nothing is on its way in a conversation just opened (a rebuilt session takes over the
  // transcript of the one before): a message that was is offered again.
  for (auto& turn : transcript_)
    if (turn.isPending() && (turn.delivery == AITurn::Delivery::sending || turn.delivery == AITurn::Delivery::waitingForService ||
                             turn.delivery == AITurn::Delivery::answering)) {
      turn.delivery = AITurn::Delivery::failed;
      turn.deliveryProblem = interruptedText;
    }
  notify(Field::transcript);
  subThreads_.clear();
  notify(Field::subThreads);
  subThreadIDsByParentTurn_.clear();
  notify(Field::subThreadIDsByParentTurn);
  assign(lastError_, std::optional<std::string>(), Field::lastError);
  assign(capabilityErrorKey_, std::optional<std::string>(), Field::capabilityErrorLocalizationKey);
  assign(controlDeliveryErrorKey_, std::optional<std::string>(), Field::controlDeliveryErrorLocalizationKey);
  assign(confirmedReportDraft_, std::optional<ConfirmedReportDraft>(), Field::confirmedReportDraft);
  clearReportContextReview();
  assign(reportSubmissionState_, ReportSubmissionState::idle(), Field::reportSubmissionState);
  // These two run after the resets above, which would otherwise wipe what they bring back.
  restorePendingInteraction(id);
  restorePendingReportDraft(id);
  // A message that waited for the network goes once the network is there.
  if (isWaitingForNetwork() && networkReachable_) {
    // The detached task holds no ownership, so it cannot keep a closed session alive; if the
    // session is gone by then, it does nothing.
    std::weak_ptr<AISession> weak = weak_from_this();
    runDetached([weak] {
      if (auto session = weak.lock()) session->retryAfterNetworkRestored();
    });
  }
}

void AISession::deleteThread(const std::string& id) {
  if (!onMain([&] { return canChangeThread(); })) return;
  if (auto uuid = Uuid::parse(id)) {
    try {
      store_->deleteAIThread(*uuid);
    } catch (...) {
    }
  }
  onMain([&] {
    // Only deleting the open thread resets the session. The IDs are compared as text, so the same
    // form is needed on both sides.
    if (threadID_ && *threadID_ == id) startNewThread();
  });
}

// Cuts the conversation just before the edited message and passes the new text to admitSend.
// Editing the second question in Q1, A1, Q2, A2 leaves Q1, A1 with A1 as the active leaf. The old
// messages are not deleted from the store here. None means the edit was refused or the store
// failed.
std::optional<AISession::SendAdmission> AISession::prepareEdit(const Uuid& messageID, const std::string& newText) {
  if (isStreaming_ || activeInteraction_ || pendingReportDraft_) return std::nullopt;
  std::optional<AIMessageRecord> message;
  try {
    message = store_->aiMessage(messageID);
  } catch (...) {
    return std::nullopt;
  }
  if (!message || message->role != "user" || message->isMarked()) return std::nullopt;
  auto first = std::find_if(transcript_.begin(), transcript_.end(),
                            [&](const AITurn& t) { return t.messageID == messageID; });
  if (first == transcript_.end()) return std::nullopt;
  // Must run before the turns are erased, because sub-threads are found through the turns' IDs.
  // The list entry goes last, since the inner loop still walks it.
  for (auto it = first; it != transcript_.end(); ++it) {
    auto listed = subThreadIDsByParentTurn_.find(it->id);
    if (listed == subThreadIDsByParentTurn_.end()) continue;
    for (const auto& sub : listed->second) subThreads_.erase(sub);
    subThreadIDsByParentTurn_.erase(listed);
  }
  notify(Field::subThreads);
  notify(Field::subThreadIDsByParentTurn);
  transcript_.erase(first, transcript_.end());
  notify(Field::transcript);
  try {
    auto thread = store_->aiThread(message->threadID);
    if (!thread) return std::nullopt;
    // The summary may cover messages that are now off the active path, so it is emptied together
    // with its end mark.
    thread->summary = std::string();
    thread->summaryThroughSeq.reset();
    // The first message of a thread has no parent, so editing it leaves the thread with no active
    // leaf.
    thread->activeLeafMessageID = message->parentID;
    try {
      store_->saveAIThread(*thread);
    } catch (...) {
    }
  } catch (...) {
    return std::nullopt;
  }
  return admitSend(newText);
}

void AISession::selectSibling(const Uuid& messageID) {
  auto thread = onMain([&]() -> std::optional<Uuid> {
    if (isStreaming_ || activeInteraction_ || pendingReportDraft_ || !threadID_) return std::nullopt;
    return Uuid::parse(*threadID_);
  });
  if (!thread) return;
  try {
    // The chosen message may have later ones below it; the thread's leaf is set to the tip the
    // store resolves for it. It is saved before activeTurns reads the active path again.
    const Uuid tip = store_->resolveTip(*thread, messageID);
    if (auto record = store_->aiThread(*thread)) {
      record->summary = std::string();
      record->summaryThroughSeq.reset();
      record->activeLeafMessageID = tip;
      try {
        store_->saveAIThread(*record);
      } catch (...) {
      }
    }
    auto turns = activeTurns(*thread);
    onMain([&] {
      if (threadID_) loadThread(*threadID_, std::move(turns));
    });
  } catch (...) {
    // The saved leaf stays; the transcript is unchanged.
  }
}

// Looks up the messages that share this one's parent. A missing thread, an unknown message or a
// failing store gives an empty list.
std::vector<Uuid> AISession::siblings(const Uuid& messageID) {
  if (!threadID_) return {};
  auto thread = Uuid::parse(*threadID_);
  if (!thread) return {};
  std::optional<AIMessageRecord> message;
  try {
    message = store_->aiMessage(messageID);
  } catch (...) {
    return {};
  }
  if (!message) return {};
  std::map<std::optional<Uuid>, std::vector<Uuid>> groups;
  try {
    groups = store_->siblingGroups(*thread);
  } catch (...) {
  }
  // The key may be none: first messages have no parent, so alternatives to the opening message
  // form a group of their own.
  auto group = groups.find(message->parentID);
  return group == groups.end() ? std::vector<Uuid>{} : group->second;
}

}  // namespace orvel
