// Editor sessions and saved queries.
#include "OrvelStore/OrvelStore.h"

namespace orvel {

void OrvelStore::saveEditorSession(const EditorSessionRecord& session) {
  dbQueue_->write([&](StoreDatabase& db) { saveRecord(db, session); });
}

// Writes the new order of several sessions in one go, so a reader does not meet half of it. An id
// without a row changes nothing and raises no error, and updatedAt is left alone.
void OrvelStore::saveEditorSessionPositions(const std::vector<std::pair<Uuid, std::int64_t>>& positions) {
  // Nothing to move, so no write transaction is started.
  if (positions.empty()) return;
  dbQueue_->write([&](StoreDatabase& db) {
    for (const auto& [id, position] : positions)
      db.execute("UPDATE editor_session SET position = ? WHERE id = ?", {storedValue(position), storedValue(id)});
  });
}

std::vector<EditorSessionRecord> OrvelStore::editorSessions(const std::optional<Uuid>& profileID) {
  return dbQueue_->read([&](StoreDatabase& db) {
    // Without a profile, just the sessions that belong to none are returned. That takes a
    // statement of its own, because in SQL `profileID = NULL` is not true for any row. Equal
    // positions are ordered by updatedAt, the older first.
    if (profileID)
      return fetchRecords<EditorSessionRecord>(
          db, "SELECT * FROM editor_session WHERE profileID = ? ORDER BY position ASC, updatedAt ASC",
          {storedValue(*profileID)});
    return fetchRecords<EditorSessionRecord>(
        db, "SELECT * FROM editor_session WHERE profileID IS NULL ORDER BY position ASC, updatedAt ASC");
  });
}

void OrvelStore::deleteEditorSession(const Uuid& id) {
  dbQueue_->write([&](StoreDatabase& db) { deleteByKey(db, EditorSessionRecord::tableName, "id", storedValue(id)); });
}

void OrvelStore::saveSavedQuery(const SavedQuery& query) {
  dbQueue_->write([&](StoreDatabase& db) { saveRecord(db, query); });
}

// Unlike editorSessions(), a given profile also gets the queries that belong to no profile, mixed
// into the same folder order. Without a profile just those shared ones are returned. Within a
// folder the one updated last comes first.
std::vector<SavedQuery> OrvelStore::savedQueries(const std::optional<Uuid>& profileID) {
  return dbQueue_->read([&](StoreDatabase& db) {
    if (profileID)
      return fetchRecords<SavedQuery>(
          db, "SELECT * FROM saved_query WHERE profileID = ? OR profileID IS NULL ORDER BY folder ASC, updatedAt DESC",
          {storedValue(*profileID)});
    return fetchRecords<SavedQuery>(
        db, "SELECT * FROM saved_query WHERE profileID IS NULL ORDER BY folder ASC, updatedAt DESC");
  });
}

void OrvelStore::deleteSavedQuery(const Uuid& id) {
  dbQueue_->write([&](StoreDatabase& db) { deleteByKey(db, SavedQuery::tableName, "id", storedValue(id)); });
}

}  // namespace orvel
