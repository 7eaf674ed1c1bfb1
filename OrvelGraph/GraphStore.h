#pragma once
// Keeps each profile's schema graph in the local store: one row per node and per edge
// with its first and last sighting, and a snapshot row whenever the graph's shape digest
// differs from the profile's newest snapshot. Synchronous on the caller's thread; store
// failures are thrown unchanged (StoreError).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelGraph/SchemaGraph.h"
#include "OrvelPlatform/Uuid.h"
#include "OrvelStore/OrvelStore.h"

namespace orvel {

class GraphStore {
 public:
  explicit GraphStore(std::shared_ptr<OrvelStore> store) : store_(std::move(store)) {}

  const std::shared_ptr<OrvelStore>& store() const { return store_; }

  // A graph as the store holds it, and the profile's newest snapshot after it was written.
  struct Stored {
    SchemaGraph graph;
    GraphSnapshotRecord snapshot;
  };

  // Writes the graph as seen at `now`, in one store transaction. Returns it as loadGraph
  // reads it back right after (duplicate edges merged, edges in key order, attributes as
  // their stored text reads), so that the caller need not read it back. The graph given is
  // let go of before that one is made.
  Stored persist(SchemaGraph graph, const Uuid& profileID, StoreDate now) const;
  // The graph as it stood at `asOf`, or at the profile's newest snapshot without one;
  // empty when the profile has no snapshot. Unknown kinds load as table and references,
  // unreadable attribute text as no attributes.
  SchemaGraph loadGraph(const Uuid& profileID, const std::optional<StoreDate>& asOf = std::nullopt) const;
  // Of the graph at each of `moments`, in their order, only its indexes, its hasIndex edges
  // and the nodes those edges come from, as loadGraph reads them: all that the index naming
  // convention is judged on, without the columns and the other edges, which are most of a
  // schema's rows. The store is read once for all of them.
  std::vector<SchemaGraph> loadIndexGraphs(const Uuid& profileID, const std::vector<StoreDate>& moments) const;
  // Newest first.
  std::vector<GraphSnapshotRecord> snapshots(const Uuid& profileID) const;

  // The shape digest: 64-bit FNV-1a, as 16 lower-case hex digits, over one line per node
  // ("N|id|kind|name|database", ids in order) and one per edge ("E|src|dst|kind",
  // sorted); attributes and weights take no part.
  static std::string digest(const SchemaGraph& graph);

 private:
  // A compact JSON object of strings; "{}" when empty or unwritable.
  static std::string encode(const GraphAttributes& attrs);
  static GraphAttributes decode(const std::string& text);
  // The graph of stored rows, for loads and for what a write hands back: a later node row
  // of an id replaces an earlier one; one edge per source, destination and kind text, with
  // the later row's weight and attributes (as the store's upsert keeps them), in the order
  // of that key (as the store's key reads them back).
  static SchemaGraph fromRows(std::vector<GraphNodeRecord> nodes, std::vector<GraphEdgeRecord> edges);
  // fromRows over rows that may be const: their texts are then copied, else moved.
  template <class NodeRows, class EdgeRows>
  static SchemaGraph graphOfRows(NodeRows& nodes, EdgeRows& edges);

  std::shared_ptr<OrvelStore> store_;
};

}  // namespace orvel
