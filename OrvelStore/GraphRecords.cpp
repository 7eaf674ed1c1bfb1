/*
 * Maps the schema graph's nodes, edges and snapshots to store columns and back. Each record
 * carries the profileID it belongs to, and its columns() and fromRow must agree on names and
 * types. Kinds and attrs pass through as plain text, without being checked or parsed.
 */
#include "OrvelStore/GraphRecords.h"

namespace orvel {

StoreColumns GraphNodeRecord::columns() const {
  return {
      {"profileID", storedValue(profileID)},
      {"nodeID", storedValue(nodeID)},
      {"kind", storedValue(kind)},
      {"name", storedValue(name)},
      {"database", storedValue(database)},
      {"attrs", storedValue(attrs)},
      {"firstSeen", storedValue(firstSeen)},
      {"lastSeen", storedValue(lastSeen)},
  };
}

// Only database is read as an optional, so a node without one loads with none.
GraphNodeRecord GraphNodeRecord::fromRow(const StoreRow& row) {
  GraphNodeRecord r;
  r.profileID = row.get<Uuid>("profileID");
  r.nodeID = row.get<std::string>("nodeID");
  r.kind = row.get<std::string>("kind");
  r.name = row.get<std::string>("name");
  r.database = row.get<std::optional<std::string>>("database");
  r.attrs = row.get<std::string>("attrs");
  r.firstSeen = row.get<StoreDate>("firstSeen");
  r.lastSeen = row.get<StoreDate>("lastSeen");
  return r;
}

// An edge has no id column; it is described by its profile, its two end texts and its kind.
// Nothing here checks that src and dst name existing nodes.
StoreColumns GraphEdgeRecord::columns() const {
  return {
      {"profileID", storedValue(profileID)},
      {"src", storedValue(src)},
      {"dst", storedValue(dst)},
      {"kind", storedValue(kind)},
      {"weight", storedValue(weight)},
      {"attrs", storedValue(attrs)},
      {"firstSeen", storedValue(firstSeen)},
      {"lastSeen", storedValue(lastSeen)},
  };
}

GraphEdgeRecord GraphEdgeRecord::fromRow(const StoreRow& row) {
  GraphEdgeRecord r;
  r.profileID = row.get<Uuid>("profileID");
  r.src = row.get<std::string>("src");
  r.dst = row.get<std::string>("dst");
  r.kind = row.get<std::string>("kind");
  r.weight = row.get<double>("weight");
  r.attrs = row.get<std::string>("attrs");
  r.firstSeen = row.get<StoreDate>("firstSeen");
  r.lastSeen = row.get<StoreDate>("lastSeen");
  return r;
}

// The counts and the digest are stored as the caller set them, not worked out here, so they have
// to be filled in before the record is written.
StoreColumns GraphSnapshotRecord::columns() const {
  return {
      {"id", storedValue(id)},
      {"profileID", storedValue(profileID)},
      {"takenAt", storedValue(takenAt)},
      {"nodeCount", storedValue(nodeCount)},
      {"edgeCount", storedValue(edgeCount)},
      {"digest", storedValue(digest)},
  };
}

GraphSnapshotRecord GraphSnapshotRecord::fromRow(const StoreRow& row) {
  GraphSnapshotRecord r;
  r.id = row.get<Uuid>("id");
  r.profileID = row.get<Uuid>("profileID");
  r.takenAt = row.get<StoreDate>("takenAt");
  r.nodeCount = row.get<std::int64_t>("nodeCount");
  r.edgeCount = row.get<std::int64_t>("edgeCount");
  r.digest = row.get<std::string>("digest");
  return r;
}

}  // namespace orvel
