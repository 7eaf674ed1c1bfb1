/*
 * Maps the two log record types to named store columns and back. Each type's columns() pairs a
 * column name with a stored value, and fromRow() fetches the same names with the matching C++
 * types, so the pairing rests on the names and not on their order. A field added to only one of
 * the two would be written and never loaded, or asked for and never written.
 */
#include "OrvelStore/HistoryRecords.h"

namespace orvel {

StoreColumns QueryHistoryEntry::columns() const {
  return {
      {"id", storedValue(id)},
      {"profileID", storedValue(profileID)},
      {"sql", storedValue(sql)},
      {"startedAt", storedValue(startedAt)},
      {"durationMS", storedValue(durationMS)},
      {"status", storedValue(status)},
      {"rowCount", storedValue(rowCount)},
      {"errorMessage", storedValue(errorMessage)},
      {"typedSQL", storedValue(typedSQL)},
  };
}

QueryHistoryEntry QueryHistoryEntry::fromRow(const StoreRow& row) {
  QueryHistoryEntry e;
  e.id = row.get<Uuid>("id");
  // Read as an optional because an entry may belong to no profile; the same holds for workspace
  // actions.
  e.profileID = row.get<std::optional<Uuid>>("profileID");
  e.sql = row.get<std::string>("sql");
  e.startedAt = row.get<StoreDate>("startedAt");
  e.durationMS = row.get<std::int64_t>("durationMS");
  e.status = row.get<std::string>("status");
  e.rowCount = row.get<std::optional<std::int64_t>>("rowCount");
  e.errorMessage = row.get<std::optional<std::string>>("errorMessage");
  e.typedSQL = row.get<std::optional<std::string>>("typedSQL");
  return e;
}

StoreColumns WorkspaceActionRecord::columns() const {
  return {
      {"id", storedValue(id)},
      {"profileID", storedValue(profileID)},
      {"kind", storedValue(kind)},
      {"description", storedValue(description)},
      {"createdAt", storedValue(createdAt)},
  };
}

WorkspaceActionRecord WorkspaceActionRecord::fromRow(const StoreRow& row) {
  WorkspaceActionRecord r;
  r.id = row.get<Uuid>("id");
  r.profileID = row.get<std::optional<Uuid>>("profileID");
  r.kind = row.get<std::string>("kind");
  r.description = row.get<std::string>("description");
  r.createdAt = row.get<StoreDate>("createdAt");
  return r;
}

}  // namespace orvel
