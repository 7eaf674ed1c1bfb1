// Query replay snapshots.
#include "OrvelStore/OrvelStore.h"

namespace orvel {

void OrvelStore::saveQueryReplaySnapshot(const QueryReplaySnapshotRecord& snapshot) {
  dbQueue_->write([&](StoreDatabase& db) { insertRecord(db, snapshot); });
}

// Returns every snapshot of the query, newest first and without a limit. Snapshots with the same
// ts come in no fixed order, and planJSON is NULL in rows stored before that column was added.
std::vector<QueryReplaySnapshotRecord> OrvelStore::queryReplaySnapshots(const Uuid& profileID,
                                                                        const std::string& queryHash) {
  return dbQueue_->read([&](StoreDatabase& db) {
    return fetchRecords<QueryReplaySnapshotRecord>(
        db, "SELECT * FROM query_replay WHERE profileID = ? AND queryHash = ? ORDER BY ts DESC",
        {storedValue(profileID), storedValue(queryHash)});
  });
}

}  // namespace orvel
