// The schema graph store: upserted nodes and edges with their sightings, snapshots kept
// by digest, and the graph as of a moment.
#include "OrvelStore/OrvelStore.h"

namespace orvel {

namespace {

// firstSeen is missing from the update on purpose: a node seen again keeps its first sighting and
// just moves lastSeen. `excluded` is the row that the insert tried to add.
constexpr const char* kUpsertNode =
    "INSERT INTO graph_node (profileID, nodeID, kind, name, database, attrs, firstSeen, lastSeen)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(profileID, nodeID) DO UPDATE SET\n"
    "    kind = excluded.kind, name = excluded.name, database = excluded.database,\n"
    "    attrs = excluded.attrs, lastSeen = excluded.lastSeen";

// The kind is part of an edge's key, so the same two nodes may be joined by several edges of
// different kinds, each with its own sightings.
constexpr const char* kUpsertEdge =
    "INSERT INTO graph_edge (profileID, src, dst, kind, weight, attrs, firstSeen, lastSeen)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(profileID, src, dst, kind) DO UPDATE SET\n"
    "    weight = excluded.weight, attrs = excluded.attrs, lastSeen = excluded.lastSeen";

// Snapshots taken within one millisecond share takenAt: the later insert is the newer.
constexpr const char* kNewestSnapshot =
    "SELECT * FROM graph_snapshot WHERE profileID = ? ORDER BY takenAt DESC, rowid DESC LIMIT 1";

// The arguments of one upsert, refilled row after row: the texts keep their buffers, and
// the profile and the sightings, the same for a whole graph, are converted once.
class UpsertArguments {
 public:
  // The slot numbers follow the column order of kUpsertNode and must change with it. The returned
  // reference is to the shared buffer, so it holds this node until the next call of either
  // overload.
  const StoreArguments& of(const GraphNodeRecord& node) {
    setProfile(node.profileID);
    text(1, node.nodeID);
    text(2, node.kind);
    text(3, node.name);
    // The slot must be reset when there is no database; otherwise the node would be stored with
    // the database of the row before it.
    if (node.database)
      text(4, *node.database);
    else
      values_[4] = std::monostate{};
    text(5, node.attrs);
    date(6, node.firstSeen);
    date(7, node.lastSeen);
    return values_;
  }
  // Fills the same eight slots in the order of kUpsertEdge. Slot 4 is the weight here and the
  // database for a node, so the values it holds change type when the edges follow the nodes.
  const StoreArguments& of(const GraphEdgeRecord& edge) {
    setProfile(edge.profileID);
    text(1, edge.src);
    text(2, edge.dst);
    text(3, edge.kind);
    values_[4] = edge.weight;
    text(5, edge.attrs);
    date(6, edge.firstSeen);
    date(7, edge.lastSeen);
    return values_;
  }

 private:
  void setProfile(const Uuid& profile) {
    // The null test covers the first call: profile_ starts with a default value, and a profile
    // equal to it would otherwise be taken as already converted.
    if (profile_ == profile && !isNull(values_[0])) return;
    profile_ = profile;
    values_[0] = storedValue(profile);
  }
  void text(std::size_t at, const std::string& value) {
    // A slot that already holds a text is assigned in place and can reuse its memory; one holding
    // something else is replaced.
    if (auto held = std::get_if<std::string>(&values_[at]))
      held->assign(value);
    else
      values_[at] = value;
  }
  // Remembers the last date converted, whichever slot it was for. When firstSeen and lastSeen are
  // equal throughout a graph, one conversion serves all rows; when they differ, they displace each
  // other and are converted anew.
  void date(std::size_t at, StoreDate value) {
    if (!lastDate_ || *lastDate_ != value) {
      lastDate_ = value;
      lastDateText_ = storedDateText(value);
    }
    text(at, lastDateText_);
  }

  // Eight values, matching the eight placeholders of both upserts; bindArguments() refuses any
  // other count.
  StoreArguments values_ = StoreArguments(8);
  Uuid profile_;
  std::optional<StoreDate> lastDate_;
  std::string lastDateText_;
};

}  // namespace

// Updates the sightings of all given nodes and edges, then returns the snapshot that stands for
// this graph, old or new. Nodes and edges that are no longer in the graph are not deleted: their
// lastSeen stays behind, which is how graphNodes() and graphEdges() leave them out for later
// moments.
GraphSnapshotRecord OrvelStore::saveGraph(const Uuid& profileID, const std::vector<GraphNodeRecord>& nodes,
                                          const std::vector<GraphEdgeRecord>& edges, StoreDate takenAt,
                                          const std::string& digest) {
  // The graph is harvested again whenever it is missed: its write need not wait for the disk.
  return dbQueue_->writeRemakeable([&](StoreDatabase& db) -> GraphSnapshotRecord {
    UpsertArguments arguments;
    for (const auto& node : nodes) db.execute(kUpsertNode, arguments.of(node));
    for (const auto& edge : edges) db.execute(kUpsertEdge, arguments.of(edge));
    auto newest = fetchOneRecord<GraphSnapshotRecord>(db, kNewestSnapshot, {storedValue(profileID)});
    // Just the newest snapshot is compared, so digests A, A, B, A give three snapshots: A, B, A.
    // An unchanged graph returns the existing record with its earlier takenAt, although the
    // sightings above were renewed.
    if (newest && newest->digest == digest) return std::move(*newest);
    GraphSnapshotRecord snapshot{Uuid::random(), profileID, takenAt, static_cast<std::int64_t>(nodes.size()),
                                 static_cast<std::int64_t>(edges.size()), digest};
    insertRecord(db, snapshot);
    return snapshot;
  });
}

// Both ends count: a node first seen at 10 and last seen at 20 is returned for 10, 15 and 20, but
// not for 21. It is also returned for a moment between two sightings at which it was not seen
// itself.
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

// Finds edges whose sightings overlap the window, which is why `to` is bound before `from`. For
// the window 10 to 20, an edge seen from 5 to 12 matches and one seen from 21 to 30 does not.
std::vector<GraphEdgeRecord> OrvelStore::graphEdgesOfKind(const Uuid& profileID, StoreDate from, StoreDate to,
                                                          const std::string& edgeKind) {
  return dbQueue_->read([&](StoreDatabase& db) {
    return fetchRecords<GraphEdgeRecord>(
        db, "SELECT * FROM graph_edge WHERE profileID = ? AND firstSeen <= ? AND lastSeen >= ? AND kind = ?",
        {storedValue(profileID), storedValue(to), storedValue(from), storedValue(edgeKind)});
  });
}

// A node qualifies by its own kind or as the source of an edge of `edgeKind`; node and edge must
// each overlap the window. The inner query names the profile again because node ids are unique per
// profile only. The eight arguments follow the placeholders from left to right, so the order
// matters.
std::vector<GraphNodeRecord> OrvelStore::graphNodesOfKindOrSources(const Uuid& profileID, StoreDate from, StoreDate to,
                                                                   const std::string& nodeKind,
                                                                   const std::string& edgeKind) {
  return dbQueue_->read([&](StoreDatabase& db) {
    return fetchRecords<GraphNodeRecord>(
        db,
        "SELECT * FROM graph_node WHERE profileID = ? AND firstSeen <= ? AND lastSeen >= ? AND (kind = ? OR nodeID IN "
        "(SELECT src FROM graph_edge WHERE profileID = ? AND firstSeen <= ? AND lastSeen >= ? AND kind = ?))",
        {storedValue(profileID), storedValue(to), storedValue(from), storedValue(nodeKind), storedValue(profileID),
         storedValue(to), storedValue(from), storedValue(edgeKind)});
  });
}

// Uses the same query as saveGraph(), so both agree on which snapshot is the newest, even among
// those taken in the same millisecond.
std::optional<GraphSnapshotRecord> OrvelStore::latestGraphSnapshot(const Uuid& profileID) {
  return dbQueue_->read(
      [&](StoreDatabase& db) { return fetchOneRecord<GraphSnapshotRecord>(db, kNewestSnapshot, {storedValue(profileID)}); });
}

// Strictly later: a sighting exactly at `at` does not count. The unary plus keeps SQLite from
// using an index on profileID for that term, which leaves the one on lastSeen. EXISTS stops at the
// first match, and edges are searched just when no node matched.
bool OrvelStore::graphSeenAfter(const Uuid& profileID, StoreDate at) {
  return dbQueue_->read([&](StoreDatabase& db) {
    // By the sightings' index: a profile's rows are its whole graph, the later ones few.
    auto rows = db.query(
        "SELECT EXISTS (SELECT 1 FROM graph_node WHERE lastSeen > ? AND +profileID = ?)\n"
        "    OR EXISTS (SELECT 1 FROM graph_edge WHERE lastSeen > ? AND +profileID = ?)",
        {storedValue(at), storedValue(profileID), storedValue(at), storedValue(profileID)});
    const auto* seen = rows.empty() ? nullptr : std::get_if<std::int64_t>(&rows[0].at(0));
    return seen && *seen != 0;
  });
}

// Ordered like kNewestSnapshot, so the first entry is the one latestGraphSnapshot() returns.
std::vector<GraphSnapshotRecord> OrvelStore::graphSnapshots(const Uuid& profileID) {
  return dbQueue_->read([&](StoreDatabase& db) {
    return fetchRecords<GraphSnapshotRecord>(
        db, "SELECT * FROM graph_snapshot WHERE profileID = ? ORDER BY takenAt DESC, rowid DESC",
        {storedValue(profileID)});
  });
}

}  // namespace orvel
