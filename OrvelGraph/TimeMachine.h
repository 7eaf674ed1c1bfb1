#pragma once
// The logic of the schema time machine: the objects that appeared or vanished between two
// stored snapshots of a profile's graph, grouped by table, and which comparison the
// selected snapshot asks for. The texts returned are the English ones that the view looks
// up for display.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvelGraph/GraphModel.h"
#include "OrvelGraph/GraphStore.h"
#include "OrvelGraph/SchemaGraph.h"
#include "OrvelStore/GraphRecords.h"

namespace orvel {

struct TimelineChange {
  std::string id;  // the node's id, unique in one list
  bool isAdded = false;
  NodeKind kind = NodeKind::table;
  std::string name;
  // The table of a column or index: the first node pointing at it over hasColumn or
  // hasIndex, in the graph that holds it; none for tables and objects without one.
  std::optional<std::string> tableName;
  bool operator==(const TimelineChange&) const = default;
};

struct TimeMachine {
  TimeMachine() = delete;

  struct ChangeGroup {
    std::string key;  // the table name, or the object's own name
    std::vector<TimelineChange> changes;
    bool operator==(const ChangeGroup&) const = default;
  };

  // What the detail area shows for the selected snapshot.
  struct Detail {
    enum class State { selectSnapshot, firstSnapshot, changes };
    State state = State::selectSnapshot;
    // With changes: the previous snapshot's and the selected one's times.
    std::optional<StoreDate> from, to;
    bool operator==(const Detail&) const = default;
  };

  // One change per node only in `later` (added) or only in `earlier` (removed), of every
  // kind, sorted by table name (or name), then name, in code-point order.
  static std::vector<TimelineChange> changes(const SchemaGraph& earlier, const SchemaGraph& later);
  // The same between the profile's graphs as they stood at the two dates; empty when
  // either cannot be loaded.
  static std::vector<TimelineChange> changes(const GraphStore& store, const Uuid& profileID, StoreDate from,
                                             StoreDate to);

  // Groups by key in ascending order; each keeps the changes in the order given.
  static std::vector<ChangeGroup> changeList(const std::vector<TimelineChange>& changes);
  // "table", "index" or "column"; any other kind by its case name.
  static std::string_view kindWord(NodeKind kind);
  // The name, then the kind word in parentheses: "email (column)".
  static std::string changeDescription(const TimelineChange& change);

  // The list is newest first; comparing needs two snapshots.
  static bool hasEnoughHistory(const std::vector<GraphSnapshotRecord>& snapshots) { return snapshots.size() >= 2; }
  // The newest snapshot, none without snapshots.
  static std::optional<Uuid> initialSelection(const std::vector<GraphSnapshotRecord>& snapshots);
  // No or an unknown selection: selectSnapshot; the oldest: firstSnapshot; otherwise
  // the changes from the snapshot just before it.
  static Detail detail(const std::vector<GraphSnapshotRecord>& snapshots, const std::optional<Uuid>& selectedID);
};

}  // namespace orvel
