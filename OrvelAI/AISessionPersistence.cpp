/*
 * Stores finished turns and ties them to the transcript on screen. persistTurn appends the
 * messages of a turn to its thread and returns those that were stored, and
 * applyPersistedMessageIDs copies their IDs onto the matching turns. Indexing and summary folding
 * run as detached tasks, and artifact references are kept as JSON text beside the assistant's
 * message.
 */
#include <nlohmann/json.hpp>

#include "OrvelAI/AISession.h"
#include "OrvelAI/AISessionSupport.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

using aisession::awaitOrNone;
using aisession::awaitSucceeded;

// The messages form a chain: a new one names the last stored message as its parent, and the
// thread's active leaf moves to the end. A failed append is passed over without breaking the
// chain, so the result can hold two records, one or none.
std::vector<AIMessageRecord> AISession::persistTurn(const std::string& threadID, const std::optional<std::string>& userText,
                                                    const std::string& assistantText,
                                                    const std::optional<std::string>& userMetadata,
                                                    const std::optional<std::string>& assistantMetadata,
                                                    const std::vector<ArtifactRef>& assistantArtifactRefs) {
  std::vector<AIMessageRecord> stored;
  auto threadUUID = Uuid::parse(threadID);
  if (!threadUUID || !store_) return stored;
  auto thread = awaitOrNone(store_->aiThreadAsync(*threadUUID));
  if (!thread || !*thread) return stored;  // nothing is stored for a thread the store does not know
  AIThreadRecord record = **thread;
  // The count gives the new messages their positions. With 6 messages stored, the user's gets 6
  // and the answer 7; without a user text the answer gets 6. A failed read counts as 0.
  const auto count = static_cast<std::int64_t>(awaitOrNone(store_->aiMessagesAsync(*threadUUID)).value_or(std::vector<AIMessageRecord>{}).size());
  const auto now = now_();
  std::optional<Uuid> parent = record.activeLeafMessageID;

  const bool storesUser = userText && !userText->empty();
  if (storesUser) {
    AIMessageRecord user{Uuid::random(), *threadUUID, count, "user", *userText, userMetadata, std::nullopt,
                         now,            std::nullopt, parent};
    if (awaitSucceeded(store_->appendAIMessageAsync(user))) {
      parent = user.id;
      stored.push_back(std::move(user));
    }
  }
  if (!aitext::isBlank(assistantText)) {
    AIMessageRecord assistant{Uuid::random(), *threadUUID, storesUser ? count + 1 : count, "assistant", assistantText,
                              assistantMetadata, std::nullopt, now, encodeArtifactRefs(assistantArtifactRefs), parent};
    if (awaitSucceeded(store_->appendAIMessageAsync(assistant))) {
      parent = assistant.id;
      stored.push_back(std::move(assistant));
    }
  }
  // A thread that has no title takes the first 48 characters of the user's text; an existing title
  // is kept.
  if (!record.title && userText) record.title = std::string(aitext::characterPrefix(*userText, 48));
  record.updatedAt = now;
  record.activeLeafMessageID = parent;
  awaitSucceeded(store_->saveAIThreadAsync(record));
  return stored;
}

// Relies on the user's turn standing right before the reply: with assistant at 5, the user
// record's ID goes to turn 4. The bounds are checked because the transcript may have become
// shorter while the store was working.
void AISession::applyPersistedMessageIDs(const std::vector<AIMessageRecord>& records, std::size_t assistant) {
  bool changedAny = false;
  for (const auto& record : records) {
    if (record.role == "user" && assistant >= 1 && assistant - 1 < transcript_.size()) {
      transcript_[assistant - 1].messageID = record.id;
      changedAny = true;
    } else if (record.role == "assistant" && assistant < transcript_.size()) {
      transcript_[assistant].messageID = record.id;
      changedAny = true;
    }
  }
  if (changedAny) notify(Field::transcript);
}

void AISession::indexInBackground(std::vector<AIMessageRecord> records) {
  // The task captures its own indexer and records and not the session pointer.
  runDetached([indexer = embeddingIndexer_, records = std::move(records)] { indexer.index(records); });
}

void AISession::foldInBackground(PendingSummaryFold fold) {
  if (!store_ || !transport_) return;
  runDetached([store = store_, transport = transport_, fold = std::move(fold)] {
    applySummaryFold(fold, *store, *transport);
  });
}

// An empty list and a failed conversion both give nullopt, so trouble with references does not
// keep the message itself from being stored.
std::optional<std::string> AISession::encodeArtifactRefs(const std::vector<ArtifactRef>& refs) {
  if (refs.empty()) return std::nullopt;
  try {
    auto array = nlohmann::json::array();
    for (const auto& ref : refs) array.push_back(ref.toJSON());
    return array.dump();
  } catch (...) {
    return std::nullopt;
  }
}

std::vector<ArtifactRef> AISession::decodeArtifactRefs(const std::optional<std::string>& json) {
  if (!json) return {};
  // The false argument makes the parser return a discarded value instead of throwing, and
  // unreadable text is then taken as no references.
  auto array = nlohmann::json::parse(*json, nullptr, false);
  if (array.is_discarded() || !array.is_array()) return {};
  std::vector<ArtifactRef> refs;
  try {
    for (const auto& element : array) refs.push_back(ArtifactRef::fromJSON(element));
  } catch (...) {
    return {};  // one malformed element spoils the whole list
  }
  return refs;
}

}  // namespace orvel
