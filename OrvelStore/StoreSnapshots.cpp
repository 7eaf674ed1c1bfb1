// Schema snapshots, kept only when the object list changed.
#include "OrvelStore/OrvelStore.h"

namespace orvel {

void OrvelStore::recordSnapshotIfChanged(const SchemaSnapshotRecord& snapshot) {
  dbQueue_->write([&](StoreDatabase& db) {
    // Snapshots taken within one millisecond share takenAt: the later insert is the newer.
    auto newest = db.query(
        "SELECT digest FROM schema_snapshot\n"
        "WHERE profileID IS ?\n"
        "ORDER BY takenAt DESC, rowid DESC LIMIT 1",
        {storedValue(snapshot.profileID)});
    if (!newest.empty() && decodeStored<std::string>(newest.front().at(0), "digest") == snapshot.digest) return;
    insertRecord(db, snapshot);
  });
}

std::vector<SchemaSnapshotRecord> OrvelStore::snapshots(const std::optional<Uuid>& profileID, int limit) {
  return dbQueue_->read([&](StoreDatabase& db) {
    return fetchRecords<SchemaSnapshotRecord>(
        db, "SELECT * FROM schema_snapshot WHERE profileID IS ? ORDER BY takenAt DESC, rowid DESC LIMIT ?",
        {storedValue(profileID), storedValue(limit)});
  });
}

}  // namespace orvel
