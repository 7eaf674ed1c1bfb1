// The message tree of a thread: its active branch, moving the active leaf, the tip of a
// branch and the sibling groups of edited messages. The store checks none of the links,
// so every walk keeps the ids it has visited and stops when one comes round again: damaged
// links end a walk instead of looping.
#include <unordered_map>
#include <unordered_set>

#include "OrvelStore/OrvelStore.h"

namespace orvel {

namespace {

// Used on a finished branch, not before the walk: a marked message can be the parent of another,
// and leaving it out earlier would cut the chain there.
std::vector<AIMessageRecord> unmarked(std::vector<AIMessageRecord> messages) {
  std::erase_if(messages, [](const AIMessageRecord& m) { return m.isMarked(); });
  return messages;
}

std::vector<AIMessageRecord> lastOf(std::vector<AIMessageRecord> messages, int limit) {
  // Also keeps a negative limit from turning into a huge size in the cast below.
  if (limit <= 0) return {};
  if (messages.size() > static_cast<std::size_t>(limit))
    messages.erase(messages.begin(), messages.end() - limit);
  return messages;
}

// The bound is exclusive: with sinceSeq 7 the message with seq 7 is dropped and 8 is kept.
std::vector<AIMessageRecord> after(std::vector<AIMessageRecord> messages, std::int64_t sinceSeq) {
  std::erase_if(messages, [&](const AIMessageRecord& m) { return m.seq <= sinceSeq; });
  return messages;
}

}  // namespace

// Loads all messages of the thread with one query, then follows parentID in memory from the leaf
// to the root. With C a child of B and B a child of A, leaf C collects C, B, A and returns A, B,
// C.
std::vector<AIMessageRecord> OrvelStore::walkActivePath(StoreDatabase& db, const Uuid& threadID,
                                                        const std::optional<Uuid>& leafID) {
  if (!leafID) return {};
  std::unordered_map<Uuid, AIMessageRecord> byID;
  for (auto& message : fetchRecords<AIMessageRecord>(db, "SELECT * FROM ai_message WHERE threadID = ?",
                                                     {storedValue(threadID)}))
    byID.emplace(message.id, std::move(message));
  std::vector<AIMessageRecord> path;
  std::unordered_set<Uuid> visited;
  std::optional<Uuid> current = leafID;
  // The insert fails for an id already visited, so no message appears twice in the path.
  while (current && visited.insert(*current).second) {
    auto found = byID.find(*current);
    if (found == byID.end()) break;  // a missing parent, or one of another thread, ends the branch
    path.push_back(found->second);
    current = found->second.parentID;
  }
  return {path.rbegin(), path.rend()};
}

// An unknown thread and a thread without an active leaf both give an empty branch. Leaf and
// messages are read through the same db, within one read call of the caller.
std::vector<AIMessageRecord> OrvelStore::readActiveBranch(StoreDatabase& db, const Uuid& threadID) {
  auto thread = fetchOneRecord<AIThreadRecord>(db, "SELECT * FROM ai_thread WHERE id = ?", {storedValue(threadID)});
  if (!thread) return {};
  return walkActivePath(db, threadID, thread->activeLeafMessageID);
}

std::vector<AIMessageRecord> OrvelStore::activeAIMessages(const Uuid& threadID) {
  return dbQueue_->read([&](StoreDatabase& db) { return readActiveBranch(db, threadID); });
}

// The id is captured by value because the read may run after the caller's argument is gone; the
// blocking form can capture by reference.
std::future<std::vector<AIMessageRecord>> OrvelStore::activeAIMessagesAsync(const Uuid& threadID) {
  return dbQueue_->readAsync([threadID](StoreDatabase& db) { return readActiveBranch(db, threadID); });
}

// Marked messages are removed before the cut, so they do not use up places in the limit.
std::future<std::vector<AIMessageRecord>> OrvelStore::activeAIRecentMessagesAsync(const Uuid& threadID, int limit) {
  return dbQueue_->readAsync(
      [threadID, limit](StoreDatabase& db) { return lastOf(unmarked(readActiveBranch(db, threadID)), limit); });
}

// Filters by seq, not by place in the branch, after the walk has fixed the order.
std::future<std::vector<AIMessageRecord>> OrvelStore::activeAIMessagesAsync(const Uuid& threadID,
                                                                           std::int64_t sinceSeq) {
  return dbQueue_->readAsync(
      [threadID, sinceSeq](StoreDatabase& db) { return after(unmarked(readActiveBranch(db, threadID)), sinceSeq); });
}

// No messageID clears the active leaf, after which the active branch reads as empty. An unknown
// thread changes no row and raises no error.
void OrvelStore::setActiveLeafMessage(const Uuid& threadID, const std::optional<Uuid>& messageID) {
  dbQueue_->write([&](StoreDatabase& db) {
    db.execute("UPDATE ai_thread SET activeLeafMessageID = ? WHERE id = ?",
               {storedValue(messageID), storedValue(threadID)});
  });
}

// Goes down from the given message, taking the most recently created child at each step. If A has
// children B and the newer C, and C has none, the tip of A is C. A message without children in
// this thread is its own tip.
Uuid OrvelStore::resolveTip(const Uuid& threadID, const Uuid& from) {
  return dbQueue_->read([&](StoreDatabase& db) {
    Uuid current = from;
    // Holds the start as well, so a circle leading back to it is noticed.
    std::unordered_set<Uuid> visited{current};
    for (;;) {
      auto child = db.query("SELECT id FROM ai_message WHERE threadID = ? AND parentID = ? ORDER BY createdAt DESC LIMIT 1",
                            {storedValue(threadID), storedValue(current)});
      if (child.empty()) return current;
      auto next = child.front().get<Uuid>("id");
      if (!visited.insert(next).second) return current;  // the links run in a circle
      current = next;
    }
  });
}

// Groups the user messages by parent, oldest first in each group. Messages without a parent share
// the group whose key is none, and a message that was never edited forms a group of one.
std::map<std::optional<Uuid>, std::vector<Uuid>> OrvelStore::siblingGroups(const Uuid& threadID) {
  return dbQueue_->read([&](StoreDatabase& db) {
    std::map<std::optional<Uuid>, std::vector<Uuid>> groups;
    for (const auto& row : db.query(
             "SELECT id, parentID FROM ai_message WHERE threadID = ? AND role = 'user' ORDER BY createdAt ASC",
             {storedValue(threadID)}))
      groups[row.get<std::optional<Uuid>>("parentID")].push_back(row.get<Uuid>("id"));
    return groups;
  });
}

}  // namespace orvel
