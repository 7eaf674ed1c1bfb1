// The schema graph store: upserted nodes and edges with their sightings, snapshots kept
// by digest, and the graph as of a moment.
#include "OrvelStore/OrvelStore.h"

namespace orvel {

namespace {

constexpr const char* kUpsertNode =
    "INSERT INTO graph_node (profileID, nodeID, kind, name, database, attrs, firstSeen, lastSeen)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(profileID, nodeID) DO UPDATE SET\n"
    "    kind = excluded.kind, name = excluded.name, database = excluded.database,\n"
    "    attrs = excluded.attrs, lastSeen = excluded.lastSeen";

constexpr const char* kUpsertEdge =
    "INSERT INTO graph_edge (profileID, src, dst, kind, weight, attrs, firstSeen, lastSeen)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(profileID, src, dst, kind) DO UPDATE SET\n"
    "    weight = excluded.weight, attrs = excluded.attrs, lastSeen = excluded.lastSeen";

// Snapshots taken within one millisecond share takenAt: the later insert is the newer.
constexpr const char* kNewestSnapshot =
    "SELECT * FROM graph_snapshot WHERE profileID = ? ORDER BY takenAt DESC, rowid DESC LIMIT 1";

StoreArguments valuesOf(const StoreColumns& columns) {
  StoreArguments values;
  for (const auto& [name, value] : columns) values.push_back(value);
  return values;
}

}  // namespace

void OrvelStore::saveGraph(const Uuid& profileID, const std::vector<GraphNodeRecord>& nodes,
                           const std::vector<GraphEdgeRecord>& edges, StoreDate takenAt, const std::string& digest) {
  dbQueue_->write([&](StoreDatabase& db) {
    for (const auto& node : nodes) db.execute(kUpsertNode, valuesOf(node.columns()));
    for (const auto& edge : edges) db.execute(kUpsertEdge, valuesOf(edge.columns()));
    auto newest = fetchOneRecord<GraphSnapshotRecord>(db, kNewestSnapshot, {storedValue(profileID)});
    if (newest && newest->digest == digest) return;
    GraphSnapshotRecord snapshot{Uuid::random(), profileID, takenAt, static_cast<std::int64_t>(nodes.size()),
                                 static_cast<std::int64_t>(edges.size()), digest};
    insertRecord(db, snapshot);
  });
}

std::vector<GraphNodeRecord> OrvelStore::graphNodes(const Uuid& profileID, StoreDate asOf) {
  return dbQueue_->read([&](StoreDatabase& db) {
    return fetchRecords<GraphNodeRecord>(
        db, "SELECT * FROM graph_node WHERE profileID = ? AND firstSeen <= ? AND lastSeen >= ?",
        {storedValue(profileID), storedValue(asOf), storedValue(asOf)});
  });
}

std::vector<GraphEdgeRecord> OrvelStore::graphEdges(const Uuid& profileID, StoreDate asOf) {
  return dbQueue_->read([&](StoreDatabase& db) {
    return fetchRecords<GraphEdgeRecord>(
        db, "SELECT * FROM graph_edge WHERE profileID = ? AND firstSeen <= ? AND lastSeen >= ?",
        {storedValue(profileID), storedValue(asOf), storedValue(asOf)});
  });
}

std::optional<GraphSnapshotRecord> OrvelStore::latestGraphSnapshot(const Uuid& profileID) {
  return dbQueue_->read(
      [&](StoreDatabase& db) { return fetchOneRecord<GraphSnapshotRecord>(db, kNewestSnapshot, {storedValue(profileID)}); });
}

std::vector<GraphSnapshotRecord> OrvelStore::graphSnapshots(const Uuid& profileID) {
  return dbQueue_->read([&](StoreDatabase& db) {
    return fetchRecords<GraphSnapshotRecord>(
        db, "SELECT * FROM graph_snapshot WHERE profileID = ? ORDER BY takenAt DESC, rowid DESC",
        {storedValue(profileID)});
  });
}

}  // namespace orvel
