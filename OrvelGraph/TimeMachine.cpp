/*
 * Turns the node differences between two graphs into a sorted list of changes, and that list into
 * groups by table. A shared key drives both steps: the owning table's name, or the object's own
 * name when it has no owner, so a table lands in one group with its columns and indexes.
 * Separately, it works out from a newest-first snapshot list which two dates a selection compares.
 */
#include "OrvelGraph/TimeMachine.h"

#include <algorithm>
#include <map>

#include "OrvelGraph/GraphDiff.h"
#include "OrvelGraph/GraphText.h"

namespace orvel {

namespace {

// Follows hasColumn and hasIndex edges backwards. An edge whose source is not a node in the graph
// is passed over, so the result can be none for a column or index too.
std::optional<std::string> owningTable(const GraphNode& node, const SchemaGraph& graph) {
  if (node.kind == NodeKind::table) return std::nullopt;
  for (const auto& id :
       graph.neighbors(node.id, SchemaGraph::Direction::incoming, std::set{EdgeKind::hasColumn, EdgeKind::hasIndex}))
    if (const GraphNode* owner = graph.node(id)) return owner->name;
  return std::nullopt;
}

// The graph must be the one that holds the node, since its owner is looked up there: the later
// graph for an added node, the earlier one for a removed node.
TimelineChange changeOf(const GraphNode& node, bool isAdded, const SchemaGraph& graph) {
  return {node.id, isAdded, node.kind, node.name, owningTable(node, graph)};
}

// Returns a reference into the change itself, valid only as long as that change lives.
const std::string& groupKey(const TimelineChange& change) { return change.tableName ? *change.tableName : change.name; }

}  // namespace

std::vector<TimelineChange> TimeMachine::changes(const SchemaGraph& earlier, const SchemaGraph& later) {
  auto difference = earlier.diff(later);
  std::vector<TimelineChange> found;
  // The dereference relies on the diff: added ids exist in the later graph, removed ids in the
  // earlier one.
  for (const auto& id : difference.addedNodes) found.push_back(changeOf(*later.node(id), true, later));
  for (const auto& id : difference.removedNodes) found.push_back(changeOf(*earlier.node(id), false, earlier));
  std::sort(found.begin(), found.end(), [](const TimelineChange& a, const TimelineChange& b) {
    const auto& keyA = groupKey(a);
    const auto& keyB = groupKey(b);
    // Within one key the names decide, so an added table "orders" comes after its column "id" and
    // before its column "total".
    if (keyA != keyB) return graphtext::ordinalLess(keyA, keyB);
    if (a.name != b.name) return graphtext::ordinalLess(a.name, b.name);
    return graphtext::ordinalLess(a.id, b.id);  // ids are unique: a fixed order
  });
  return found;
}

std::vector<TimelineChange> TimeMachine::changes(const GraphStore& store, const Uuid& profileID, StoreDate from,
                                                 StoreDate to) {
  try {
    return changes(store.loadGraph(profileID, from), store.loadGraph(profileID, to));
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<TimeMachine::ChangeGroup> TimeMachine::changeList(const std::vector<TimelineChange>& changes) {
  std::vector<ChangeGroup> groups;
  std::map<std::string, std::size_t> positions;
  for (const auto& change : changes) {
    const auto& key = groupKey(change);
    // Stores a position rather than a pointer, because the vector may move its groups as it grows.
    // Keys orders, users, orders give positions 0, 1, 0. The sort below makes these positions
    // stale, so they must not be used after it.
    auto [it, inserted] = positions.try_emplace(key, groups.size());
    if (inserted) groups.push_back({key, {}});
    groups[it->second].changes.push_back(change);
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const ChangeGroup& a, const ChangeGroup& b) { return graphtext::ordinalLess(a.key, b.key); });
  return groups;
}

std::string_view TimeMachine::kindWord(NodeKind kind) {
  switch (kind) {
    case NodeKind::table: return "table";
    case NodeKind::index: return "index";
    case NodeKind::column: return "column";
    default: return rawValue(kind);
  }
}

std::string TimeMachine::changeDescription(const TimelineChange& change) {
  return change.name + " (" + std::string(kindWord(change.kind)) + ")";
}

std::optional<Uuid> TimeMachine::initialSelection(const std::vector<GraphSnapshotRecord>& snapshots) {
  if (snapshots.empty()) return std::nullopt;
  return snapshots.front().id;
}

TimeMachine::Detail TimeMachine::detail(const std::vector<GraphSnapshotRecord>& snapshots,
                                        const std::optional<Uuid>& selectedID) {
  if (!selectedID) return {};
  auto selected = std::find_if(snapshots.begin(), snapshots.end(),
                               [&](const GraphSnapshotRecord& snapshot) { return snapshot.id == *selectedID; });
  if (selected == snapshots.end()) return {};
  // In a newest-first list the next entry is the older one. With snapshots C, B, A, selecting B
  // compares A's time with B's, and selecting A gives firstSnapshot.
  auto previous = std::next(selected);
  if (previous == snapshots.end()) return {Detail::State::firstSnapshot, std::nullopt, std::nullopt};
  return {Detail::State::changes, previous->takenAt, selected->takenAt};
}

}  // namespace orvel
