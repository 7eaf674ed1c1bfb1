// The schema graph store: upserts, snapshots by digest, as-of reads.
#include <gtest/gtest.h>

#include <algorithm>

#include "OrvelStore/OrvelStore.h"
#include "TestSupport.h"

namespace orvel {
namespace {

using test::dateAt;

// The id doubles as the name, and firstSeen and lastSeen both start at `at`, so a fresh record
// lives for a single instant until a later save stretches it.
GraphNodeRecord node(const Uuid& profile, const std::string& id, StoreDate at, std::string attrs = "{}") {
  return {profile, id, "table", id, std::nullopt, std::move(attrs), at, at};
}

GraphEdgeRecord edge(const Uuid& profile, const std::string& src, const std::string& dst, const std::string& kind,
                     StoreDate at, double weight = 1) {
  return {profile, src, dst, kind, weight, "{}", at, at};
}

// Sorted, so that comparisons do not depend on the order in which the store returns its rows.
std::vector<std::string> nodeIDs(const std::vector<GraphNodeRecord>& nodes) {
  std::vector<std::string> ids;
  for (const auto& n : nodes) ids.push_back(n.nodeID);
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(GraphStore, UpsertsKeepFirstSeenAndTakeTheRest) {
  OrvelStore store(":memory:");
  auto p = Uuid::random();
  auto t1 = dateAt(1000), t2 = dateAt(2000);
  store.saveGraph(p, {node(p, "a", t1, R"({"rows":"1"})")}, {edge(p, "a", "b", "references", t1, 1)}, t1, "d1");
  auto later = node(p, "a", t2, R"({"rows":"2"})");
  later.kind = "view";
  later.name = "A";
  later.database = "db";
  store.saveGraph(p, {later}, {edge(p, "a", "b", "references", t2, 3)}, t2, "d1");
  auto nodes = store.graphNodes(p, t2);
  ASSERT_EQ(nodes.size(), 1u);
  // The whole record is compared: kind, name, database, attributes and lastSeen come from the
  // second save, and firstSeen alone is carried over from the first.
  auto expected = later;
  expected.firstSeen = t1;
  EXPECT_EQ(nodes[0], expected);
  // The edge's row now spans 1000 to 2000, so a read at 1000 still finds it, but with the weight 3
  // that was saved later.
  auto edges = store.graphEdges(p, t1);  // attributes and weights keep no history
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].weight, 3);
  EXPECT_EQ(edges[0].firstSeen, t1);
  EXPECT_EQ(edges[0].lastSeen, t2);
}

// After the three saves "kept" spans 1000 to 3000 and "gone" only 1000. "back" also spans 1000 to
// 3000: a row has one lifetime, so its absence from the harvest at 2000 leaves no gap.
TEST(GraphStore, AsOfReadsIncludeBothEndsOfTheLifetime) {
  OrvelStore store(":memory:");
  auto p = Uuid::random();
  auto t1 = dateAt(1000), t2 = dateAt(2000), t3 = dateAt(3000);
  store.saveGraph(p, {node(p, "kept", t1), node(p, "gone", t1), node(p, "back", t1)}, {}, t1, "d1");
  store.saveGraph(p, {node(p, "kept", t2)}, {}, t2, "d2");
  store.saveGraph(p, {node(p, "kept", t3), node(p, "back", t3)}, {}, t3, "d3");
  struct Case {
    std::int64_t ms;
    std::vector<std::string> alive;
  };
  // The times sit on each bound and one millisecond beside it: 1000 still finds "gone" and 1001
  // does not, 3000 finds the survivors and 3001 finds nothing.
  const std::vector<Case> cases = {
      {999, {}},
      {1000, {"back", "gone", "kept"}},
      {1001, {"back", "kept"}},  // "back" keeps its first firstSeen
      {2000, {"back", "kept"}},
      {3000, {"back", "kept"}},
      {3001, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(nodeIDs(store.graphNodes(p, dateAt(c.ms))), c.alive) << c.ms;
  EXPECT_TRUE(store.graphNodes(Uuid::random(), t2).empty());
}

// The digest is compared with the profile's latest snapshot only. Four saves with d1, d1, d2, d1
// therefore give three snapshots, while the nodes and edges are written on every save.
TEST(GraphStore, ASnapshotIsWrittenOnlyWhenTheDigestChanges) {
  OrvelStore store(":memory:");
  auto p = Uuid::random();
  EXPECT_EQ(store.latestGraphSnapshot(p), std::nullopt);
  EXPECT_TRUE(store.graphSnapshots(p).empty());
  store.saveGraph(p, {}, {}, dateAt(1), "d1");  // empty graphs still get a first snapshot
  store.saveGraph(p, {node(p, "a", dateAt(2))}, {}, dateAt(2), "d1");
  ASSERT_EQ(store.graphSnapshots(p).size(), 1u);
  auto first = *store.latestGraphSnapshot(p);
  EXPECT_EQ(first.takenAt, dateAt(1));
  EXPECT_EQ(first.nodeCount, 0);
  EXPECT_EQ(first.edgeCount, 0);
  EXPECT_EQ(first.digest, "d1");
  // lastSeen moved even though no snapshot was added.
  EXPECT_EQ(store.graphNodes(p, dateAt(2)).size(), 1u);

  // The same node is handed over twice: the snapshot counts 2, but both upserts land on one row,
  // so the read below finds a single node.
  store.saveGraph(p, {node(p, "a", dateAt(3)), node(p, "a", dateAt(3))}, {edge(p, "a", "b", "k", dateAt(3))}, dateAt(3),
                  "d2");
  store.saveGraph(p, {}, {}, dateAt(4), "d1");  // equal to an older snapshot only
  // Snapshots are listed newest first, so all[0] is the one taken at 4 and all[1] the d2 one taken
  // at 3.
  auto all = store.graphSnapshots(p);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].digest, "d1");
  EXPECT_EQ(all[0].takenAt, dateAt(4));
  EXPECT_EQ(all[1].nodeCount, 2);  // duplicates count as handed over
  EXPECT_EQ(all[1].edgeCount, 1);
  EXPECT_EQ(store.graphNodes(p, dateAt(3)).size(), 1u);
  // Another profile's digest does not count.
  auto q = Uuid::random();
  // The digest equals p's latest one, yet q has no snapshot of its own to match, so one is
  // written.
  store.saveGraph(q, {}, {}, dateAt(5), "d1");
  EXPECT_EQ(store.graphSnapshots(q).size(), 1u);
}

TEST(GraphStore, RecordsKeepTheirOwnProfileAndEdgeKindsAreSeparateRows) {
  OrvelStore store(":memory:");
  auto p = Uuid::random(), elsewhere = Uuid::random();
  auto t = dateAt(0);
  // The node names another profile than the one the harvest is saved for. Its row is filed under
  // the record's own profile, while the snapshot and its node count go to the profile passed to
  // saveGraph.
  store.saveGraph(p, {node(elsewhere, "x", t)}, {edge(p, "a", "b", "hasColumn", t), edge(p, "a", "b", "references", t)},
                  t, "d");
  EXPECT_TRUE(store.graphNodes(p, t).empty());
  EXPECT_EQ(store.graphNodes(elsewhere, t).size(), 1u);
  // The two edges differ in nothing but their kind, so the kind has to be part of what identifies
  // an edge; otherwise one would overwrite the other.
  EXPECT_EQ(store.graphEdges(p, t).size(), 2u);
  EXPECT_EQ(store.latestGraphSnapshot(p)->nodeCount, 1);
  EXPECT_EQ(store.latestGraphSnapshot(elsewhere), std::nullopt);
}

TEST(GraphStore, AFailedSaveLeavesNothingOfTheHarvest) {
  OrvelStore store(":memory:");
  auto p = Uuid::random();
  auto t = dateAt(0);
  // The trigger refuses only the snapshot row. That the nodes and edges are missing as well shows
  // that the three kinds of rows are saved or rolled back together.
  test::executeRaw(store, "CREATE TRIGGER refuse BEFORE INSERT ON graph_snapshot BEGIN SELECT RAISE(ABORT, 'full'); END");
  EXPECT_THROW(store.saveGraph(p, {node(p, "a", t)}, {edge(p, "a", "b", "k", t)}, t, "d"), StoreError);
  EXPECT_TRUE(store.graphNodes(p, t).empty());
  EXPECT_TRUE(store.graphEdges(p, t).empty());
}

}  // namespace
}  // namespace orvel
