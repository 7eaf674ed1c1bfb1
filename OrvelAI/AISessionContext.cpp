/*
 * Assembles the conversation history for an AI turn and moves the stored summary forward.
 * buildContext returns a short thread whole; for a longer one it joins the stored summary, the
 * recent window and as many unsummarised older messages as boundedTail lets through. The older
 * messages also form a fold, which applySummaryFold turns into new summary text and a new cursor
 * on the thread record. That cursor decides where a later buildContext starts reading older
 * messages.
 */
#include <set>

#include "OrvelAI/AIConversationPolicy.h"
#include "OrvelAI/AISession.h"
#include "OrvelAI/AISessionSupport.h"

namespace orvel {

using aisession::awaitOrNone;

namespace {

// Reading one message past the threshold is enough to tell a short thread from a long one.
constexpr int firstReadLimit = AIConversationPolicy::summaryThreshold + 1;
// boundedTail charges message content alone to these budgets, so the summary and the omission note
// are not counted in them.
constexpr std::size_t contextMessageBudget = AIConversationPolicy::contextMessageHardCap - 8;
constexpr std::size_t contextByteBudget = AIConversationPolicy::contextByteHardCap - 32768;

std::vector<AIContextMessage> contextMessages(const std::vector<AIMessageRecord>& records) {
  std::vector<AIContextMessage> messages;
  for (const auto& record : records) messages.push_back({record.role, record.content});
  return messages;
}

}  // namespace

std::pair<AITurnContext, std::optional<AISession::PendingSummaryFold>> AISession::buildContext(const std::string& threadID) {
  using Records = std::vector<AIMessageRecord>;
  auto id = Uuid::parse(threadID);
  if (!id || !store_) return {AITurnContext{}, std::nullopt};

  auto first = awaitOrNone(store_->activeAIRecentMessagesAsync(*id, firstReadLimit)).value_or(Records{});
  if (first.size() <= static_cast<std::size_t>(AIConversationPolicy::summaryThreshold))
    return {AITurnContext{"", contextMessages(first)}, std::nullopt};

  auto recentRecords =
      awaitOrNone(store_->activeAIRecentMessagesAsync(*id, AIConversationPolicy::recentWindow)).value_or(Records{});
  const auto recent = contextMessages(recentRecords);
  std::set<Uuid> recentIDs;
  for (const auto& record : recentRecords) recentIDs.insert(record.id);

  auto thread = awaitOrNone(store_->aiThreadAsync(*id)).value_or(std::nullopt);
  const std::string summary = thread && thread->summary ? *thread->summary : std::string();

  Records older;
  std::string previous;
  // With a cursor, the fold extends the existing summary. Without one, the whole thread is read,
  // marked messages are removed and previous stays empty.
  if (thread && thread->summaryThroughSeq) {
    older = awaitOrNone(store_->activeAIMessagesAsync(*id, *thread->summaryThroughSeq)).value_or(Records{});
    previous = summary;
  } else {
    older = awaitOrNone(store_->activeAIMessagesAsync(*id)).value_or(Records{});
    std::erase_if(older, [](const AIMessageRecord& m) { return m.isMarked(); });
  }
  // The older read can overlap the recent window, and a message left in both would be sent twice.
  std::erase_if(older, [&](const AIMessageRecord& m) { return recentIDs.count(m.id) > 0; });
  if (older.empty()) return {AITurnContext{summary, recent}, std::nullopt};

  const auto delta = contextMessages(older);
  // The new cursor is the seq of the last older message, so the records must arrive oldest first.
  // Recent messages stay out of the fold.
  PendingSummaryFold fold{threadID, previous, delta, older.back().seq};
  auto [tail, dropped] = boundedTail(delta, recent);
  std::vector<AIContextMessage> messages = tail;
  messages.insert(messages.end(), recent.begin(), recent.end());
  if (dropped == 0) return {AITurnContext{summary, std::move(messages)}, fold};

  const std::string note = "[" + std::to_string(dropped) +
                           " older message(s) omitted from this turn's context \u2014 a summary refresh is in progress.]";
  // The fold is started here and not returned, so the caller has none to apply as well.
  foldInBackground(std::move(fold));
  return {AITurnContext{summary.empty() ? note : summary + "\n\n" + note, std::move(messages)}, std::nullopt};
}

std::pair<std::vector<AIContextMessage>, std::size_t> AISession::boundedTail(const std::vector<AIContextMessage>& older,
                                                                             const std::vector<AIContextMessage>& recent) {
  std::size_t recentBytes = 0;
  for (const auto& m : recent) recentBytes += m.content.size();
  // Leaving early also keeps the two unsigned subtractions below from wrapping around.
  if (recent.size() > contextMessageBudget - 1 || recentBytes >= contextByteBudget) return {{}, older.size()};
  std::size_t bytesLeft = contextByteBudget - recentBytes;
  const std::size_t messagesLeft = contextMessageBudget - recent.size();
  std::vector<AIContextMessage> tail;
  for (auto it = older.rbegin(); it != older.rend(); ++it) {
    // Stopping at the first misfit keeps the tail contiguous. With 100 bytes left and older sizes
    // 50, 80, 30, the 30 is kept, the 80 exceeds the remaining 70, and the 50 is dropped too,
    // giving dropped = 2.
    if (tail.size() >= messagesLeft || it->content.size() > bytesLeft) break;
    bytesLeft -= it->content.size();
    tail.push_back(*it);
  }
  std::reverse(tail.begin(), tail.end());
  return {tail, older.size() - tail.size()};
}

void AISession::applySummaryFold(const PendingSummaryFold& fold, OrvelStore& store, AITransport& transport) {
  auto id = Uuid::parse(fold.threadID);
  if (!id) return;
  const std::string summary = transport.summarize(fold.previous, fold.delta);
  if (summary.empty() || !fold.newCursor) return;
  try {
    auto record = store.aiThread(*id);
    if (!record) return;
    // With a stored cursor of 40, folds ending at 35 or 40 are discarded and one ending at 41 is
    // written.
    if (record->summaryThroughSeq && *record->summaryThroughSeq >= *fold.newCursor) return;  // a newer fold won
    record->summary = summary;
    record->summaryThroughSeq = fold.newCursor;
    record->updatedAt = std::chrono::system_clock::now();
    store.saveAIThread(*record);
  } catch (...) {
    // The same messages are offered again at the next turn.
  }
}

// A segment ID takes precedence over the round number. Rounds 1, 1, 2 on a fresh cursor give true,
// false, true. With neither given, the pending flag is consumed, so it reports a boundary once.
bool AISession::RoundCursor::startsNewRound(std::optional<std::int64_t> round, const std::optional<std::string>& segmentID) {
  if (!segmentID && !round) return std::exchange(legacyBoundaryPending, false);
  const std::string pieceKey = segmentID ? *segmentID : std::to_string(*round);
  const bool isNew = !key || *key != pieceKey;
  key = pieceKey;
  return isNew;
}

}  // namespace orvel
