// Pending AI interactions and report drafts.
#include "OrvelStore/OrvelStore.h"

namespace orvel {

// At most one interaction per thread stays stored, through the UNIQUE rule on threadID, so the
// lookup by thread below needs no ORDER BY.
void OrvelStore::savePendingAIInteraction(const AIPendingInteractionRecord& interaction) {
  dbQueue_->write([&](StoreDatabase& db) { saveRecord(db, interaction); });
}

std::optional<AIPendingInteractionRecord> OrvelStore::pendingAIInteraction(const Uuid& threadID) {
  return dbQueue_->read([&](StoreDatabase& db) {
    return fetchOneRecord<AIPendingInteractionRecord>(db, "SELECT * FROM ai_pending_interaction WHERE threadID = ?",
                                                      {storedValue(threadID)});
  });
}

bool OrvelStore::markPendingAIInteractionResolving(const std::string& id, const std::string& action,
                                                   const std::string& responseText, const std::string& clientRequestID,
                                                   const std::string& requestDigest) {
  return dbQueue_->write([&](StoreDatabase& db) {
    // Stores the answer together with the new state in one statement, so a row is not seen as
    // 'resolving' without it.
    db.execute(
        "UPDATE ai_pending_interaction SET state = 'resolving', selectedAction = ?, responseText = ?, "
        "clientRequestID = ?, requestDigest = ? WHERE id = ?",
        {storedValue(action), storedValue(responseText), storedValue(clientRequestID), storedValue(requestDigest),
         storedValue(id)});
    // The update matches by id alone, so true means that a row with this id exists, whatever state
    // it was in; false means it is gone.
    return db.changes() == 1;
  });
}

// Only the state goes back: selectedAction, responseText and the request fields keep their last
// values until the next marking overwrites them. An unknown id changes nothing.
void OrvelStore::resetPendingAIInteraction(const std::string& id) {
  dbQueue_->write([&](StoreDatabase& db) {
    db.execute("UPDATE ai_pending_interaction SET state = 'pending' WHERE id = ?", {storedValue(id)});
  });
}

bool OrvelStore::deletePendingAIInteraction(const std::string& id) {
  return dbQueue_->write(
      [&](StoreDatabase& db) { return deleteByKey(db, AIPendingInteractionRecord::tableName, "id", storedValue(id)); });
}

int OrvelStore::deleteExpiredPendingAIInteractions(std::int64_t nowUnix) {
  return dbQueue_->write([&](StoreDatabase& db) {
    // The limit is inclusive: at nowUnix 100 a row expiring at 100 is deleted and one expiring at
    // 101 stays. The result is the number of rows removed.
    db.execute("DELETE FROM ai_pending_interaction WHERE expiresAtUnix <= ?", {storedValue(nowUnix)});
    return db.changes();
  });
}

void OrvelStore::savePendingReportDraft(const AIPendingReportDraftRecord& draft) {
  // The key column is named because this table is keyed by threadID.
  dbQueue_->write([&](StoreDatabase& db) { saveRecord(db, draft, "threadID"); });
}

std::optional<AIPendingReportDraftRecord> OrvelStore::pendingReportDraft(const Uuid& threadID) {
  return dbQueue_->read([&](StoreDatabase& db) {
    return fetchOneRecord<AIPendingReportDraftRecord>(db, "SELECT * FROM ai_pending_report_draft WHERE threadID = ?",
                                                      {storedValue(threadID)});
  });
}

bool OrvelStore::deletePendingReportDraft(const Uuid& threadID) {
  return dbQueue_->write([&](StoreDatabase& db) {
    return deleteByKey(db, AIPendingReportDraftRecord::tableName, "threadID", storedValue(threadID));
  });
}

std::vector<AIPendingMessageRecord> OrvelStore::pendingAIMessages(const Uuid& threadID) {
  return dbQueue_->read([&](StoreDatabase& db) {
    return fetchRecords<AIPendingMessageRecord>(
        db, "SELECT * FROM ai_pending_message WHERE threadID = ? ORDER BY position ASC", {storedValue(threadID)});
  });
}

// Takes its arguments by value and moves them into the job, which may run after the caller's own
// objects are gone.
std::future<void> OrvelStore::savePendingAIMessagesAsync(Uuid threadID, std::vector<AIPendingMessageRecord> messages) {
  return dbQueue_->writeAsync([threadID, messages = std::move(messages)](StoreDatabase& db) {
    // Replaces the thread's whole list, so an empty vector clears it. The delete has to come
    // first, or messages kept from the old list would collide with their own ids.
    db.execute("DELETE FROM ai_pending_message WHERE threadID = ?", {storedValue(threadID)});
    for (const auto& message : messages) insertRecord(db, message);
  });
}

}  // namespace orvel
