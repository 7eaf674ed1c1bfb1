/*
 * Decides what happens to a message the user writes and starts turns one at a time. send() obtains
 * an admission from admitSend() under onMain and hands it to run(). A message that cannot start
 * yet waits either in queuedMessages_, with two flag lists kept parallel to it, or in transcript_
 * as a turn marked waitingForService. beginTurn() inserts the empty answer and raises
 * isStreaming_, which holds back further starts. Once that flag is down,
 * drainQueuedMessageIfReady() can take from the queue and startNextWaiting() from the transcript.
 */
#include <algorithm>

#include "OrvelAI/AISession.h"
#include "OrvelAI/AISessionSupport.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

using aisession::onMain;
using aisession::trimmedText;

const std::vector<ChatCommand>& ChatCommands::all() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<ChatCommand> commands{
      {"report", "/report {message}", "File a bug report from this conversation."}};
  return commands;
}

// Matches by prefix on the name, which has no slash: "RE" becomes "re" and finds "report", while
// "/re" finds nothing. An empty query gives the whole list.
std::vector<ChatCommand> ChatCommands::matching(std::string_view query) {
  if (query.empty()) return all();
  const auto prefix = aisession::lowercased(query);
  std::vector<ChatCommand> result;
  for (const auto& command : all())
    if (aisession::lowercased(command.name).starts_with(prefix)) result.push_back(command);
  return result;
}

// While this is false, admitSend() puts ordinary messages into the queue instead of starting them.
bool AISession::canRunImmediately() const { return !activeInteraction_ && !pendingReportDraft_ && !isStreaming_; }

void AISession::appendUserTurn(const std::string& text, AITurn::Delivery delivery) {
  AITurn turn;
  turn.role = AITurn::Role::user;
  turn.text = text;
  turn.delivery = delivery;
  transcript_.push_back(std::move(turn));
  notify(Field::transcript);
}

// Changes the session's state as well as deciding, so the admission it returns has to be passed to
// run(): for Kind::run the answer turn already exists and isStreaming_ is already true. The report
// command is tested before the busy check, so it is not queued behind a running turn.
AISession::SendAdmission AISession::admitSend(const std::string& text) {
  const std::string trimmed = trimmedText(text);
  if (trimmed.empty()) return SendAdmission::ignored();
  static constexpr std::string_view reportCommand = "/report ";
  // The prefix is 8 characters including its space. "/REPORT it froze" matches and leaves "it
  // froze" as the text; a bare "/report" has 7 and goes on as an ordinary message. ASCII
  // lowercasing keeps the byte count, so the same offset fits the original text.
  if (trimmed.size() >= reportCommand.size() &&
      aitext::asciiLowercased(std::string_view(trimmed).substr(0, reportCommand.size())) == reportCommand)
    return SendAdmission{SendAdmission::Kind::reportDraft, trimmed.substr(reportCommand.size()), 0, {}};
  if (!canRunImmediately()) {
    // The three lists are parallel: index i describes the same message in each of them. A new
    // entry starts as not displayed and not local.
    queuedMessages_.push_back(trimmed);
    queuedMessageWasDisplayed_.push_back(false);
    queuedMessageRunsLocally_.push_back(false);
    notify(Field::queuedMessages);
    notify(Field::queuedMessageWasDisplayed);
    notify(Field::queuedMessageRunsLocally);
    savePendingMessages();
    return SendAdmission::queued();
  }
  // The message is on its way: it is no longer the conversation's draft.
  if (!draft_.empty()) {
    draft_.clear();
    notify(Field::keptDraft);
  }
  // A message written after ones that did not reach the service goes behind them: they are
  // sent first, in the order written. One whose reply was cut off or stopped is asked again
  // only by Retry.
  if (std::any_of(transcript_.begin(), transcript_.end(), [](const AITurn& t) { return t.isUnsent(); })) {
    // The admission returned here carries the oldest waiting message, not necessarily the one just
    // written. With A unsent and B typed, A starts now and B stays in the transcript as
    // waitingForService.
    appendUserTurn(trimmed, AITurn::Delivery::waitingForService);
    queueUnsentMessages();
    return startNextWaiting().value_or(SendAdmission::ignored());
  }
  appendUserTurn(trimmed, AITurn::Delivery::sending);
  // The size is read after the user turn was appended, so the answer lands directly behind it,
  // where userTurnOf() looks for its question.
  auto [index, id] = beginTurn(transcript_.size());
  return SendAdmission{SendAdmission::Kind::run, trimmed, index, id};
}

// Marks turns as waiting but starts none; the caller follows up with startNextWaiting(). With
// askedAgain the choice is made by isRetryable(), otherwise by isUnsent(). Returns false, without
// notifying, when no turn qualified.
bool AISession::queueUnsentMessages(bool askedAgain) {
  bool any = false;
  for (std::size_t i = 0; i < transcript_.size(); ++i) {
    auto& turn = transcript_[i];
    if (askedAgain ? !turn.isRetryable() : !turn.isUnsent()) continue;
    any = true;
    // The part of an answer that was cut off gives way to the answer asked for again.
    if (turn.delivery == AITurn::Delivery::answeredInPart && i + 1 < transcript_.size() &&
        transcript_[i + 1].role == AITurn::Role::assistant && transcript_[i + 1].incomplete)
      transcript_.erase(transcript_.begin() + static_cast<std::ptrdiff_t>(i + 1));
    auto& waiting = transcript_[i];
    waiting.delivery = AITurn::Delivery::waitingForService;
    waiting.deliveryProblem.clear();
    waiting.failedAt.clear();
  }
  if (!any) return false;
  // Asked again now, they follow the messages answered since, as the service and the
  // stored conversation have them.
  if (askedAgain)
    std::stable_partition(transcript_.begin(), transcript_.end(), [](const AITurn& t) {
      // Turns for which this is true stay in front; waiting user turns move to the end, and both
      // groups keep their order. [U1 waiting, U2 answered, A2] becomes [U2, A2, U1]. Indexes into
      // the transcript shift here, so this must not happen during a running turn;
      // retryUnsentMessage() checks that before it asks.
      return t.role != AITurn::Role::user || t.delivery != AITurn::Delivery::waitingForService;
    });
  notify(Field::transcript);
  // These two values are computed from the delivery states changed above, so their observers have
  // to be told as well.
  notify(Field::pendingNetworkRetryText);
  notify(Field::isWaitingForNetwork);
  return true;
}

// Starts the oldest waiting user turn and leaves later ones for another call. Gives nothing while
// a turn is streaming or when no message waits.
std::optional<AISession::SendAdmission> AISession::startNextWaiting() {
  if (isStreaming_) return std::nullopt;
  for (std::size_t i = 0; i < transcript_.size(); ++i) {
    auto& turn = transcript_[i];
    if (turn.role != AITurn::Role::user || turn.delivery != AITurn::Delivery::waitingForService) continue;
    turn.delivery = AITurn::Delivery::sending;
    // Copied before beginTurn(), whose insertion into transcript_ can invalidate the reference to
    // this turn.
    const std::string text = turn.text;
    // The answer goes right behind its question, ahead of messages still waiting: for [U0, U1]
    // with U0 starting, the result is [U0, A, U1] and index 1.
    auto [index, id] = beginTurn(i + 1);
    return SendAdmission{SendAdmission::Kind::run, text, index, id};
  }
  return std::nullopt;
}

// The task holds a weak pointer, so a turn that has not begun does not keep the session alive.
// Once locked, the session lives until run() returns.
void AISession::dispatchTurn(const SendAdmission& admission) {
  std::weak_ptr<AISession> weak = weak_from_this();
  orvel::runDetached([weak, admission] {
    if (auto session = weak.lock()) session->run(admission);
  });
}

AITurn* AISession::userTurnOf(std::size_t assistant, const Uuid& assistantTurnID) {
  auto* answer = turnAt(assistant);
  // The index alone is not enough, since the transcript may have changed since it was taken; the
  // ID proves that it is still the same answer. The test for 0 keeps the subtraction below from
  // wrapping around.
  if (!answer || answer->id != assistantTurnID || assistant == 0) return nullptr;
  auto* user = turnAt(assistant - 1);
  return user && user->role == AITurn::Role::user ? user : nullptr;
}

bool AISession::isWaitingForNetwork() const {
  return std::any_of(transcript_.begin(), transcript_.end(),
                     [](const AITurn& t) { return t.isPending() && t.delivery == AITurn::Delivery::waitingForNetwork; });
}

// Gives the first unsent message in transcript order, the one that would be sent next.
std::optional<std::string> AISession::pendingNetworkRetryText() const {
  for (const auto& turn : transcript_)
    if (turn.isUnsent()) return turn.text;
  return std::nullopt;
}

std::optional<std::string> AISession::unsentProblem() const {
  // Walks backwards so that the latest failure is the one told. Retryable turns without a recorded
  // problem are passed over.
  for (auto it = transcript_.rbegin(); it != transcript_.rend(); ++it) {
    if (!it->isRetryable() || it->deliveryProblem.empty()) continue;
    // The service's address changed since: what the message failed at is past, Retry goes
    // to the new one.
    if (!it->failedAt.empty() && !backendAddress_.empty() && it->failedAt != backendAddress_)
      return "The AI Backend is now at " + backendAddress_ + ". Retry sends the message there.";
    return it->deliveryProblem;
  }
  return std::nullopt;
}

bool AISession::canRetryUnsentMessage() const {
  return !isStreaming_ &&
         std::any_of(transcript_.begin(), transcript_.end(), [](const AITurn& t) { return t.isRetryable(); });
}

// Takes a message and any incomplete answer to it out of the transcript and makes its text the
// draft, replacing the draft kept before. Gives nothing during a turn, for an unknown ID, or for a
// turn that is not retryable.
std::optional<std::string> AISession::withdrawUnsentMessage(const Uuid& turnID) {
  if (isStreaming_) return std::nullopt;
  for (std::size_t i = 0; i < transcript_.size(); ++i) {
    if (transcript_[i].id != turnID || !transcript_[i].isRetryable()) continue;
    std::string text = transcript_[i].text;
    auto end = transcript_.begin() + static_cast<std::ptrdiff_t>(i + 1);
    // The range ends one past the message, or two past it when a cut-off answer follows: a message
    // at 2 with its partial answer at 3 erases [2, 4).
    if (end != transcript_.end() && end->role == AITurn::Role::assistant && end->incomplete) ++end;
    transcript_.erase(transcript_.begin() + static_cast<std::ptrdiff_t>(i), end);
    notify(Field::transcript);
    // The error stays as long as another message could still be retried.
    if (!canRetryUnsentMessage()) assign(lastError_, std::optional<std::string>(), Field::lastError);
    // Out of the conversation, it is kept as its draft until it is sent or deleted.
    draft_ = text;
    notify(Field::keptDraft);
    savePendingMessages();
    return text;
  }
  return std::nullopt;
}

void AISession::keepDraft(const std::string& text) {
  // Unchanged text causes neither a notification nor a write to the store.
  if (text == draft_) return;
  draft_ = text;
  notify(Field::keptDraft);
  savePendingMessages();
}

// Saves the last draft before closed_ is set. A second call returns at once and leaves the draft
// of the first in place.
void AISession::keepForClose(const std::string& draft) {
  if (closed_) return;
  draft_ = draft;
  savePendingMessages();
  closed_ = true;
}

// Common start of a turn: clears the errors of the previous one, inserts an empty answer and marks
// the session as streaming. Callers must have checked that no turn is running. The position and ID
// are returned together so that later code can find the answer and verify it.
std::pair<std::size_t, Uuid> AISession::beginTurn(std::size_t position) {
  assign(lastError_, std::optional<std::string>(), Field::lastError);
  assign(requiresClientUpdate_, false, Field::requiresClientUpdate);
  assign(capabilityErrorKey_, std::optional<std::string>(), Field::capabilityErrorLocalizationKey);
  assign(controlDeliveryErrorKey_, std::optional<std::string>(), Field::controlDeliveryErrorLocalizationKey);
  AITurn assistant;
  assistant.role = AITurn::Role::assistant;
  position = std::min(position, transcript_.size());
  // Read before the turn is moved into the transcript.
  const Uuid id = assistant.id;
  transcript_.insert(transcript_.begin() + static_cast<std::ptrdiff_t>(position), std::move(assistant));
  notify(Field::transcript);
  // A stop meant for the previous turn must not end this one. It is cleared before isStreaming_
  // goes up, because stopReply() ignores presses until then; a press after that point holds for
  // this turn.
  forgetStop();
  assign(isStreaming_, true, Field::isStreaming);
  if (onTurnAdmitted_) onTurnAdmitted_();
  return {position, id};
}

void AISession::run(const SendAdmission& admission) {
  switch (admission.kind) {
    case SendAdmission::Kind::ignored:
    case SendAdmission::Kind::queued: return;
    case SendAdmission::Kind::reportDraft: beginReportDraft(admission.text); return;
    case SendAdmission::Kind::run:
      runTurn(admission.text, admission.assistantIndex, admission.assistantTurnID, true, std::nullopt);
      return;
  }
}

// Admission happens under onMain, but run() is called outside it, on the caller's own thread.
void AISession::send(const std::string& text) {
  auto admission = onMain([&] { return admitSend(text); });
  run(admission);
}

void AISession::removeQueuedMessage(std::ptrdiff_t index) {
  // The index is signed, so negative values are refused before the cast could turn them into huge
  // ones.
  if (index < 0 || static_cast<std::size_t>(index) >= queuedMessages_.size()) return;
  const auto i = static_cast<std::size_t>(index);
  queuedMessages_.erase(queuedMessages_.begin() + index);
  // The flag lists may be shorter than the queue, so each is checked by itself before erasing.
  if (i < queuedMessageWasDisplayed_.size()) queuedMessageWasDisplayed_.erase(queuedMessageWasDisplayed_.begin() + index);
  if (i < queuedMessageRunsLocally_.size()) queuedMessageRunsLocally_.erase(queuedMessageRunsLocally_.begin() + index);
  notify(Field::queuedMessages);
  notify(Field::queuedMessageWasDisplayed);
  notify(Field::queuedMessageRunsLocally);
  savePendingMessages();
}

// Takes the front message and those behind it that can be joined with it into one turn. Needs a
// queue that is not empty, which drainQueuedMessageIfReady() checks.
AISession::MergeableRun AISession::drainMergeableRun() {
  MergeableRun run;
  run.runsLocally = !queuedMessageRunsLocally_.empty() && queuedMessageRunsLocally_.front();
  std::size_t count = 1;
  // A message already displayed has its own turn in the transcript and so goes alone. An empty
  // flag list counts as displayed.
  if (queuedMessageWasDisplayed_.empty() || queuedMessageWasDisplayed_.front()) {
    run.firstWasDisplayed = true;
  } else {
    while (count < queuedMessages_.size()) {
      const bool displayed = count < queuedMessageWasDisplayed_.size() && queuedMessageWasDisplayed_[count];
      const bool local = count < queuedMessageRunsLocally_.size() && queuedMessageRunsLocally_[count];
      // Joining stops at the first displayed message or change between local and service. With
      // nothing displayed and local flags no, no, yes, the first two are taken and the third
      // stays.
      if (displayed || local != run.runsLocally) break;
      ++count;
    }
  }
  count = std::min(count, queuedMessages_.size());
  run.texts.assign(queuedMessages_.begin(), queuedMessages_.begin() + static_cast<std::ptrdiff_t>(count));
  queuedMessages_.erase(queuedMessages_.begin(), queuedMessages_.begin() + static_cast<std::ptrdiff_t>(count));
  auto dropFront = [count](std::vector<bool>& flags) {
    // Clamped for each list, since one shorter than count would otherwise be erased past its end.
    flags.erase(flags.begin(), flags.begin() + static_cast<std::ptrdiff_t>(std::min(count, flags.size())));
  };
  dropFront(queuedMessageWasDisplayed_);
  dropFront(queuedMessageRunsLocally_);
  notify(Field::queuedMessages);
  notify(Field::queuedMessageWasDisplayed);
  notify(Field::queuedMessageRunsLocally);
  return run;
}

void AISession::drainQueuedMessageIfReady() {
  if (isStreaming_ || activeInteraction_ || queuedMessages_.empty()) return;
  auto run = drainMergeableRun();
  // A message flagged as local still goes to the service when there is no local provider.
  const bool toService = !(run.runsLocally && lastLocalProvider_);
  const auto delivery = toService ? AITurn::Delivery::sending : AITurn::Delivery::answered;
  std::string message;
  if (run.texts.size() == 1) {
    message = run.texts.front();
    // A message not yet displayed gets a turn here; one already displayed has its turn, and just
    // the delivery state is updated.
    if (!run.firstWasDisplayed)
      appendUserTurn(message, delivery);
    else if (!transcript_.empty() && transcript_.back().role == AITurn::Role::user)
      transcript_.back().delivery = delivery;
  } else {
    // Several messages become one numbered text: "fix it" and "add a test" give "1) fix it" and
    // "2) add a test" on separate lines.
    for (std::size_t i = 0; i < run.texts.size(); ++i) {
      if (i) message += "\n";
      message += std::to_string(i + 1) + ") " + run.texts[i];
    }
    appendUserTurn(message, delivery);
  }
  // Out of the line and into the transcript, in the store as well.
  savePendingMessages();
  // Behind messages without a full answer, it waits for them to go first.
  if (toService && std::any_of(transcript_.begin(), transcript_.end(), [](const AITurn& t) { return t.isUnsent(); })) {
    // Marked as waiting so that it stays last in line: startNextWaiting() then picks the oldest
    // message, and this one keeps its place in the transcript.
    if (!transcript_.empty() && transcript_.back().role == AITurn::Role::user)
      transcript_.back().delivery = AITurn::Delivery::waitingForService;
    queueUnsentMessages();
    if (auto next = startNextWaiting()) dispatchTurn(*next);
    return;
  }
  auto [index, id] = beginTurn(transcript_.size());
  // Both tasks below own copies of the message and index and hold the session weakly, so they do
  // nothing if it is gone by the time they start.
  std::weak_ptr<AISession> weak = weak_from_this();
  if (run.runsLocally && lastLocalProvider_) {
    runDetached([weak, message, provider = lastLocalProvider_, index = index] {
      if (auto session = weak.lock()) session->runLocalTurn(message, provider, index);
    });
  } else {
    runDetached([weak, message, index = index, id = id] {
      if (auto session = weak.lock()) session->runTurn(message, index, id, true, std::nullopt);
    });
  }
}

}  // namespace orvel
