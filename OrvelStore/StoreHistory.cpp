// Query history and workspace actions: two logs, each trimmed per profile in the same
// transaction as the insert. Entries of one instant are common (a tab opened and closed
// within a millisecond): history breaks the tie by its id, as its pages do, and the action
// log, whose ids are random, by the order the rows were inserted in (SQLite's rowid).
#include "OrvelStore/OrvelStore.h"

namespace orvel {

namespace {

constexpr const char* kTrimHistorySQL =
    "DELETE FROM query_history WHERE id IN (\n"
    "    SELECT id FROM query_history\n"
    "    WHERE profileID IS ?\n"
    "    ORDER BY startedAt DESC, id DESC\n"
    "    LIMIT -1 OFFSET ?\n"
    ")";

constexpr const char* kTrimWorkspaceActionsSQL =
    "DELETE FROM workspace_action WHERE id IN (\n"
    "    SELECT id FROM workspace_action\n"
    "    WHERE profileID IS ?\n"
    "    ORDER BY createdAt DESC, rowid DESC\n"
    "    LIMIT -1 OFFSET ?\n"
    ")";

}  // namespace

std::string escapeLikePattern(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

void OrvelStore::record(const QueryHistoryEntry& entry) {
  dbQueue_->write([&](StoreDatabase& db) {
    insertRecord(db, entry);
    db.execute(kTrimHistorySQL, {storedValue(entry.profileID), storedValue(historyCapPerProfile)});
  });
}

std::vector<QueryHistoryEntry> OrvelStore::history(const std::optional<Uuid>& profileID,
                                                   const std::optional<std::string>& search,
                                                   const std::optional<StoreDate>& beforeStartedAt,
                                                   const std::optional<Uuid>& beforeID, int limit) {
  std::vector<std::string> conditions;
  StoreArguments arguments;
  if (profileID) {
    conditions.push_back("profileID = ?");
    arguments.push_back(storedValue(*profileID));
  }
  if (search && !search->empty()) {
    conditions.push_back("sql LIKE ? ESCAPE ?");
    arguments.push_back(storedValue("%" + escapeLikePattern(*search) + "%"));
    arguments.push_back(storedValue("\\"));
  }
  if (beforeStartedAt && beforeID) {
    // Parenthesised: it is joined with the other conditions by AND.
    conditions.push_back("(startedAt < ? OR (startedAt = ? AND id < ?))");
    arguments.push_back(storedValue(*beforeStartedAt));
    arguments.push_back(storedValue(*beforeStartedAt));
    arguments.push_back(storedValue(*beforeID));
  }
  std::string sql = "SELECT * FROM query_history";
  for (std::size_t i = 0; i < conditions.size(); ++i) sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
  sql += " ORDER BY startedAt DESC, id DESC LIMIT ?";
  arguments.push_back(storedValue(limit));
  return dbQueue_->read([&](StoreDatabase& db) { return fetchRecords<QueryHistoryEntry>(db, sql, arguments); });
}

void OrvelStore::clearHistory() {
  dbQueue_->write([](StoreDatabase& db) { db.execute("DELETE FROM query_history"); });
}

void OrvelStore::recordWorkspaceAction(const WorkspaceActionRecord& action) {
  dbQueue_->write([&](StoreDatabase& db) {
    insertRecord(db, action);
    db.execute(kTrimWorkspaceActionsSQL, {storedValue(action.profileID), storedValue(workspaceActionCapPerProfile)});
  });
}

std::vector<WorkspaceActionRecord> OrvelStore::recentWorkspaceActions(const std::optional<Uuid>& profileID, int limit) {
  return dbQueue_->read([&](StoreDatabase& db) {
    if (profileID)
      return fetchRecords<WorkspaceActionRecord>(
          db, "SELECT * FROM workspace_action WHERE profileID = ? ORDER BY createdAt DESC, rowid DESC LIMIT ?",
          {storedValue(*profileID), storedValue(limit)});
    return fetchRecords<WorkspaceActionRecord>(
        db, "SELECT * FROM workspace_action WHERE profileID IS NULL ORDER BY createdAt DESC, rowid DESC LIMIT ?",
        {storedValue(limit)});
  });
}

}  // namespace orvel
