/*
 * Maps a schema snapshot to its table row and back, carrying digest and payload as plain text
 * without parsing or recomputing either.
 */
#include "OrvelStore/SchemaSnapshotRecord.h"

namespace orvel {

StoreColumns SchemaSnapshotRecord::columns() const {
  return {
      {"id", storedValue(id)},
      {"profileID", storedValue(profileID)},
      {"takenAt", storedValue(takenAt)},
      {"digest", storedValue(digest)},
      {"payload", storedValue(payload)},
  };
}

SchemaSnapshotRecord SchemaSnapshotRecord::fromRow(const StoreRow& row) {
  SchemaSnapshotRecord r;
  r.id = row.get<Uuid>("id");
  // Read as optional, so a snapshot stored without a profile loads with none.
  r.profileID = row.get<std::optional<Uuid>>("profileID");
  r.takenAt = row.get<StoreDate>("takenAt");
  r.digest = row.get<std::string>("digest");
  r.payload = row.get<std::string>("payload");
  return r;
}

}  // namespace orvel
