// The assistant's threads and messages, with their asynchronous forms.
#include "OrvelStore/OrvelStore.h"

namespace orvel {

namespace {

std::optional<AIThreadRecord> readThread(StoreDatabase& db, const Uuid& id) {
  return fetchOneRecord<AIThreadRecord>(db, "SELECT * FROM ai_thread WHERE id = ?", {storedValue(id)});
}

// Covers the whole thread: every branch, and marked messages too.
std::vector<AIMessageRecord> readMessages(StoreDatabase& db, const Uuid& threadID) {
  return fetchRecords<AIMessageRecord>(db, "SELECT * FROM ai_message WHERE threadID = ? ORDER BY seq ASC",
                                       {storedValue(threadID)});
}

// The last `limit` unmarked messages by seq, oldest first; the window is cut in SQL.
std::vector<AIMessageRecord> readRecentMessages(StoreDatabase& db, const Uuid& threadID, int limit) {
  // SQLite takes a negative LIMIT as no limit, so this guard is what keeps such a call from
  // returning the whole thread.
  if (limit <= 0) return {};
  // The NULL test is needed because NULL != ? is not true in SQL; without it, messages that have
  // no toolCalls would be left out.
  auto newestFirst = fetchRecords<AIMessageRecord>(
      db,
      "SELECT * FROM ai_message WHERE threadID = ? AND (toolCalls IS NULL OR toolCalls != ?) "
      "ORDER BY seq DESC LIMIT ?",
      {storedValue(threadID), storedValue(AIMessageRecord::interactionMarker), storedValue(limit)});
  // With seq 1 to 5 and limit 2 the query yields 5, 4, and this turns them into 4, 5.
  return {newestFirst.rbegin(), newestFirst.rend()};
}

// The bound is exclusive, so a caller can pass the last seq it has already seen.
std::vector<AIMessageRecord> readMessagesSince(StoreDatabase& db, const Uuid& threadID, std::int64_t sinceSeq) {
  return fetchRecords<AIMessageRecord>(
      db,
      "SELECT * FROM ai_message WHERE threadID = ? AND seq > ? AND (toolCalls IS NULL OR toolCalls != ?) "
      "ORDER BY seq ASC",
      {storedValue(threadID), storedValue(sinceSeq), storedValue(AIMessageRecord::interactionMarker)});
}

}  // namespace

void OrvelStore::saveAIThread(const AIThreadRecord& thread) {
  dbQueue_->write([&](StoreDatabase& db) { saveRecord(db, thread); });
}

std::future<void> OrvelStore::saveAIThreadAsync(AIThreadRecord thread) {
  // The record moves into the task, which may run after this function has returned.
  return dbQueue_->writeAsync([thread = std::move(thread)](StoreDatabase& db) { saveRecord(db, thread); });
}

// The two filters treat absence differently: no dialect means threads of any dialect, while no
// connectionKey is itself a condition. Results come most recently updated first.
std::vector<AIThreadRecord> OrvelStore::aiThreads(const std::optional<std::string>& dialect,
                                                  const std::optional<std::string>& connectionKey) {
  return dbQueue_->read([&](StoreDatabase& db) {
    // No key selects the threads stored without one, never every connection's.
    std::string sql = "SELECT * FROM ai_thread WHERE connectionKey IS ?";
    // IS matches NULL with NULL, where = would find no row for an absent key.
    StoreArguments arguments{storedValue(connectionKey)};
    if (dialect) {
      sql += " AND dialect = ?";
      // Pushed after the key, in the order of the placeholders.
      arguments.push_back(storedValue(*dialect));
    }
    sql += " ORDER BY updatedAt DESC";
    return fetchRecords<AIThreadRecord>(db, sql, arguments);
  });
}

std::optional<AIThreadRecord> OrvelStore::aiThread(const Uuid& id) {
  return dbQueue_->read([&](StoreDatabase& db) { return readThread(db, id); });
}

std::future<std::optional<AIThreadRecord>> OrvelStore::aiThreadAsync(const Uuid& id) {
  return dbQueue_->readAsync([id](StoreDatabase& db) { return readThread(db, id); });
}

// Removes what hangs on the thread first and the thread row last, all in one write call. Each
// table is named by its own DELETE, and an id without rows is simply a deletion of nothing.
void OrvelStore::deleteAIThread(const Uuid& id) {
  dbQueue_->write([&](StoreDatabase& db) {
    auto key = storedValue(id);
    db.execute("DELETE FROM ai_pending_interaction WHERE threadID = ?", {key});
    db.execute("DELETE FROM ai_pending_report_draft WHERE threadID = ?", {key});
    db.execute("DELETE FROM ai_pending_message WHERE threadID = ?", {key});
    // Embeddings are found by key and not by threadID: the thread's prefix followed by % matches
    // the keys of all its messages.
    db.execute("DELETE FROM ai_message_embedding WHERE messageKey LIKE ?", {storedValue(embeddingKeyPrefix(id) + "%")});
    db.execute("DELETE FROM ai_message WHERE threadID = ?", {key});
    deleteByKey(db, AIThreadRecord::tableName, "id", key);
  });
}

// A plain insert, unlike saveAIThread: a message whose id is already stored aborts with a
// constraint error and does not overwrite the row.
void OrvelStore::appendAIMessage(const AIMessageRecord& message) {
  dbQueue_->write([&](StoreDatabase& db) { insertRecord(db, message); });
}

std::future<void> OrvelStore::appendAIMessageAsync(AIMessageRecord message) {
  return dbQueue_->writeAsync([message = std::move(message)](StoreDatabase& db) { insertRecord(db, message); });
}

// Ordered by seq across all branches; activeAIMessages gives only the branch that ends at the
// active leaf.
std::vector<AIMessageRecord> OrvelStore::aiMessages(const Uuid& threadID) {
  return dbQueue_->read([&](StoreDatabase& db) { return readMessages(db, threadID); });
}

std::future<std::vector<AIMessageRecord>> OrvelStore::aiMessagesAsync(const Uuid& threadID) {
  return dbQueue_->readAsync([threadID](StoreDatabase& db) { return readMessages(db, threadID); });
}

// The window is taken over the whole thread, so it can include messages from branches that are not
// active.
std::future<std::vector<AIMessageRecord>> OrvelStore::aiRecentMessagesAsync(const Uuid& threadID, int limit) {
  return dbQueue_->readAsync([threadID, limit](StoreDatabase& db) { return readRecentMessages(db, threadID, limit); });
}

// Besides the bound, this overload differs from the one without sinceSeq in leaving marked
// messages out.
std::future<std::vector<AIMessageRecord>> OrvelStore::aiMessagesAsync(const Uuid& threadID, std::int64_t sinceSeq) {
  return dbQueue_->readAsync([threadID, sinceSeq](StoreDatabase& db) { return readMessagesSince(db, threadID, sinceSeq); });
}

// Looks up by message id alone, so the result can belong to any thread and can be a marked
// message.
std::optional<AIMessageRecord> OrvelStore::aiMessage(const Uuid& id) {
  return dbQueue_->read([&](StoreDatabase& db) {
    return fetchOneRecord<AIMessageRecord>(db, "SELECT * FROM ai_message WHERE id = ?", {storedValue(id)});
  });
}

}  // namespace orvel
