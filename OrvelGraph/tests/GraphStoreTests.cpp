// The graph store on real store files: digests, sightings, snapshots and as-of loads.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "OrvelGraph/ConventionMemory.h"
#include "OrvelGraph/GraphStore.h"
#include "OrvelGraph/InsightEngine.h"
#include "TestGraphs.h"

namespace orvel {
namespace {

using test::dateAt;

// Two tables and one reference between them, the base shape for many tests here. Ids, kinds and
// the edge all feed the digest, so changing any of them breaks the literal 2eee1411405159d9 that
// three tests compare against.
SchemaGraph shopGraph() {
  SchemaGraph graph;
  graph.addNode({"table:shop.orders", NodeKind::table, "orders", "shop", {}});
  graph.addNode({"table:shop.users", NodeKind::table, "users", "shop", {}});
  graph.addEdge({"table:shop.orders", "table:shop.users", EdgeKind::references, 1.0, {}});
  return graph;
}

// The digests are pinned as literals because they are stored with snapshots and compared on the
// next write. If the hashing changed, an unchanged graph would no longer match its stored digest
// and would gain a needless snapshot.
TEST(GraphDigest, HashesTheShapeLines) {
  SchemaGraph lone;
  lone.addNode({"table:.t", NodeKind::table, "t", std::nullopt, {}});
  // Ids sort by their composed forms: a decomposed e-acute sorts after f, as U+00E9 does.
  SchemaGraph accented;
  // As raw bytes the decomposed id starts with a plain e (0x65) and would sort before f (0x66).
  // Composed, it starts with 0xC3 and sorts after, so the expected digest holds only when ids are
  // normalised before sorting.
  accented.addNode({"table:.e\u0301", NodeKind::table, "e\u0301", std::nullopt, {}});
  accented.addNode({"table:.f", NodeKind::table, "f", std::nullopt, {}});
  struct Case {
    const char* name;
    SchemaGraph graph;
    const char* digest;
  } cases[] = {
      {"empty", SchemaGraph(), "cbf29ce484222325"},
      {"shop", shopGraph(), "2eee1411405159d9"},
      {"no database", lone, "7f2a1ca59525a1b9"},
      {"composed order", accented, "dd72347d789d9061"},
  };
  for (const auto& c : cases) EXPECT_EQ(GraphStore::digest(c.graph), c.digest) << c.name;
}

// The digest covers shape alone: weight 7.0 instead of 1.0, extra attributes and a reversed order
// of insertion must all give the digest of shopGraph().
TEST(GraphDigest, IgnoresWeightsAttributesAndInsertionOrder) {
  SchemaGraph other;
  // The edge goes in before either of its nodes exists, so addEdge has to accept endpoints that
  // are not in the graph yet.
  other.addEdge({"table:shop.orders", "table:shop.users", EdgeKind::references, 7.0, {{"column", "user_id"}}});
  other.addNode({"table:shop.users", NodeKind::table, "users", "shop", {{"rows", "10"}}});
  other.addNode({"table:shop.orders", NodeKind::table, "orders", "shop", {}});
  EXPECT_EQ(GraphStore::digest(other), "2eee1411405159d9");

  auto renamed = shopGraph();
  // Adding a node under an id already present replaces it, so the kind is the only difference
  // here. The id still starts with "table:", which shows that the kind is hashed in its own right.
  renamed.addNode({"table:shop.users", NodeKind::view, "users", "shop", {}});
  EXPECT_NE(GraphStore::digest(renamed), "2eee1411405159d9");
  auto duplicated = shopGraph();
  // The graph keeps both copies of an identical edge, and the digest counts each of them.
  duplicated.addEdge({"table:shop.orders", "table:shop.users", EdgeKind::references, 1.0, {}});
  EXPECT_NE(GraphStore::digest(duplicated), "2eee1411405159d9");
}

// Every test gets its own directory, store file and profile, so no rows carry over. The order of
// the members matters: the store opens a file inside dir and graphs is built from store.
// Destruction runs the other way, so the store is released before the directory that holds its
// file.
class GraphStoreTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // The pointer is shared with GraphStore, so tests can read raw rows past it, or write rows that
  // persist would not produce.
  std::shared_ptr<OrvelStore> store = std::make_shared<OrvelStore>(dir.file("store.sqlite"));
  GraphStore graphs{store};
  Uuid profile = Uuid::random();
};

// A load with nothing to show gives an empty graph rather than an error. The three ways to get
// there are a profile never written, a moment before the first snapshot (999 against 1000), and
// another profile's id.
TEST_F(GraphStoreTest, ProfileWithoutSnapshotsLoadsEmpty) {
  EXPECT_EQ(graphs.loadGraph(profile).nodeCount(), 0u);
  graphs.persist(shopGraph(), profile, dateAt(1000));
  EXPECT_EQ(graphs.loadGraph(profile, dateAt(999)).nodeCount(), 0u);
  EXPECT_EQ(graphs.loadGraph(Uuid::random()).nodeCount(), 0u);
}

TEST_F(GraphStoreTest, SameShapeTwiceKeepsOneSnapshotAndMovesLastSeen) {
  auto graph = shopGraph();
  graphs.persist(graph, profile, dateAt(1000));
  // The digest equals that of the newest snapshot, so this write adds no snapshot and only moves
  // the last-seen time of the rows.
  graphs.persist(graph, profile, dateAt(2000));
  auto snapshots = graphs.snapshots(profile);
  ASSERT_EQ(snapshots.size(), 1u);
  // The kept snapshot retains the time of its first write; the second write at 2000 shows only in
  // the rows.
  EXPECT_EQ(snapshots[0].takenAt, dateAt(1000));
  EXPECT_EQ(snapshots[0].digest, "2eee1411405159d9");
  EXPECT_EQ(snapshots[0].nodeCount, 2);
  EXPECT_EQ(snapshots[0].edgeCount, 1);
  // 1500 lies between the two writes. No write happened then, but the rows span 1000 to 2000 and
  // so hold at that moment.
  for (const auto& row : store->graphNodes(profile, dateAt(1500))) {
    EXPECT_EQ(row.firstSeen, dateAt(1000));
    EXPECT_EQ(row.lastSeen, dateAt(2000));
    EXPECT_EQ(row.attrs, "{}");
  }
  auto loaded = graphs.loadGraph(profile);
  EXPECT_EQ(loaded.nodes(), graph.nodes());
  EXPECT_EQ(loaded.edges(), graph.edges());
}

// Attributes are not part of the digest, so a change in them alone overwrites the stored rows. A
// load as of the older snapshot therefore shows the newer attributes.
TEST_F(GraphStoreTest, AttributeChangesUpdateInPlaceWithoutASnapshot) {
  auto graph = shopGraph();
  graphs.persist(graph, profile, dateAt(1000));
  // The quotes and the non-ASCII letter have to survive being written as JSON text and read back.
  graph.addNode({"table:shop.users", NodeKind::table, "users", "shop", {{"rows", "42"}, {"note", "say \"hi\" ü"}}});
  graphs.persist(graph, profile, dateAt(2000));
  EXPECT_EQ(graphs.snapshots(profile).size(), 1u);
  // The newest snapshot is the first write, and the rows still hold at that moment.
  EXPECT_EQ(graphs.loadGraph(profile).node("table:shop.users")->attrs,
            (GraphAttributes{{"rows", "42"}, {"note", "say \"hi\" ü"}}));
}

TEST_F(GraphStoreTest, OnlyTheNewestSnapshotsDigestIsCompared) {
  auto a = shopGraph();
  auto b = shopGraph();
  b.addNode({"table:shop.items", NodeKind::table, "items", "shop", {}});
  graphs.persist(a, profile, dateAt(1000));
  graphs.persist(b, profile, dateAt(2000));
  // The shape matches the first snapshot but not the newest one, so it is recorded again.
  // Comparing against all earlier digests would lose the return from b to a.
  graphs.persist(a, profile, dateAt(3000));
  auto snapshots = graphs.snapshots(profile);
  ASSERT_EQ(snapshots.size(), 3u);
  EXPECT_EQ(snapshots[0].takenAt, dateAt(3000));  // newest first
  // Newest first, index 0 is a at 3000, index 1 is b at 2000 and index 2 is a at 1000.
  EXPECT_EQ(snapshots[0].digest, snapshots[2].digest);
  EXPECT_NE(snapshots[1].digest, snapshots[2].digest);
}

TEST_F(GraphStoreTest, RemovedNodeStaysInEarlierMoments) {
  auto a = shopGraph();
  graphs.persist(a, profile, dateAt(1000));
  SchemaGraph b;
  b.addNode({"table:shop.orders", NodeKind::table, "orders", "shop", {}});
  // Nothing is deleted by this write. The rows for users and for the edge are simply not seen
  // again, so they stop holding after 1000.
  graphs.persist(b, profile, dateAt(2000));
  auto latest = graphs.loadGraph(profile);
  EXPECT_EQ(latest.node("table:shop.users"), nullptr);
  EXPECT_TRUE(latest.edges().empty());
  // The moment a row was last seen still belongs to it, so the load at exactly 1000 finds both the
  // node and its edge.
  auto earlier = graphs.loadGraph(profile, dateAt(1000));
  EXPECT_NE(earlier.node("table:shop.users"), nullptr);
  EXPECT_EQ(earlier.edges().size(), 1u);
}

// What the naming convention finds in a graph: each index that breaks it, with its advice.
std::vector<std::string> judged(const SchemaGraph& graph) {
  // Id and detail are joined into one line, so a single vector comparison covers both, along with
  // the order of the findings.
  std::vector<std::string> lines;
  for (const auto& insight : ConventionMemory::namingMismatches(graph, {}))
    lines.push_back(insight.id + ": " + insight.detail);
  return lines;
}

// The part of a graph the index naming convention is judged on: its indexes, whatever they
// hang off (a view's index too), and no other node or edge; at each moment as it stood.
TEST_F(GraphStoreTest, TheIndexGraphIsWhatTheNamingConventionIsJudgedOn) {
  // The graph mixes what the index read must keep with what it must leave out: four indexes, one
  // on a view and one with no owner, next to a column and a reference between tables.
  SchemaGraph graph;
  graph.addNode({"table:shop.orders", NodeKind::table, "orders", "shop", {}});
  graph.addNode({"table:shop.users", NodeKind::table, "users", "shop", {}});
  graph.addNode({"view:shop.totals", NodeKind::view, "totals", "shop", {}});
  graph.addNode({"column:shop.orders.user_id", NodeKind::column, "user_id", "shop", {}});
  graph.addNode({"index:shop.idx_orders_user_id", NodeKind::index, "idx_orders_user_id", "shop", {{"columns", "user_id"}}});
  graph.addNode({"index:shop.idx_users_email", NodeKind::index, "idx_users_email", "shop", {{"columns", "email"}}});
  graph.addNode({"index:shop.totals_day", NodeKind::index, "totals_day", "shop", {{"columns", "day"}}});
  graph.addNode({"index:shop.loose", NodeKind::index, "loose", "shop", {{"columns", "x"}}});  // off nothing
  graph.addEdge({"table:shop.orders", "column:shop.orders.user_id", EdgeKind::hasColumn, 1.0, {}});
  graph.addEdge({"table:shop.orders", "table:shop.users", EdgeKind::references, 1.0, {}});
  graph.addEdge({"table:shop.orders", "index:shop.idx_orders_user_id", EdgeKind::hasIndex, 1.0, {}});
  graph.addEdge({"table:shop.users", "index:shop.idx_users_email", EdgeKind::hasIndex, 1.0, {}});
  graph.addEdge({"view:shop.totals", "index:shop.totals_day", EdgeKind::hasIndex, 1.0, {}});
  graphs.persist(graph, profile, dateAt(1000));
  // Two index names follow the idx_table_columns pattern at 1000, and this removal leaves one at
  // 2000. That makes the two moments differ in whether a convention is established at all.
  graph.removeNode("index:shop.idx_users_email");
  graphs.persist(graph, profile, dateAt(2000));

  // Both moments in one read, each as it stood.
  const auto parts = graphs.loadIndexGraphs(profile, {dateAt(2000), dateAt(1000)});
  // Results follow the order of the moments asked for, not time order: parts[0] is 2000 and
  // parts[1] is 1000.
  ASSERT_EQ(parts.size(), 2u);
  const auto& first = parts[1];
  std::vector<std::string> ids;
  for (const auto& [id, node] : first.nodes()) ids.push_back(id);
  // Sorting keeps the check independent of the order in which nodes() yields its entries.
  std::sort(ids.begin(), ids.end());
  // Four indexes and the three nodes that own one. The column is gone, while index:shop.loose
  // stays although no edge leads to it.
  EXPECT_EQ(ids, (std::vector<std::string>{"index:shop.idx_orders_user_id", "index:shop.idx_users_email",
                                           "index:shop.loose", "index:shop.totals_day", "table:shop.orders",
                                           "table:shop.users", "view:shop.totals"}));
  // Of the five edges written, the hasColumn and references edges are dropped and the three
  // hasIndex edges remain.
  EXPECT_EQ(first.edgeCount(), 3u);
  for (const auto& edge : first.edges()) EXPECT_EQ(edge.kind, EdgeKind::hasIndex) << edge.src << " " << edge.dst;
  EXPECT_EQ(first.node("index:shop.totals_day")->attrs, (GraphAttributes{{"columns", "day"}}));

  // The smaller graph must lead to the same findings and the same verdict as the whole graph
  // loaded at that moment. The choice of date repeats the order of the request above.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto whole = graphs.loadGraph(profile, i == 0 ? dateAt(2000) : dateAt(1000));
    EXPECT_EQ(judged(parts[i]), judged(whole));
    EXPECT_EQ(ConventionMemory::hasIndexNamingConvention(parts[i]), ConventionMemory::hasIndexNamingConvention(whole));
  }
  // The advised name is idx_, the owner and the columns: totals and day give idx_totals_day. The
  // owner is a view, though the text calls it a table. The index loose has no owner and brings no
  // finding.
  EXPECT_EQ(judged(first), (std::vector<std::string>{
                               "schema.naming_convention.totals_day: Index totals_day on table totals should be named "
                               "idx_totals_day to match the established convention."}));
  EXPECT_TRUE(ConventionMemory::hasIndexNamingConvention(first));
  EXPECT_FALSE(ConventionMemory::hasIndexNamingConvention(parts[0]));
  EXPECT_EQ(parts[0].node("index:shop.idx_users_email"), nullptr);
  // Asking for no moments returns no graphs, even though the profile has snapshots.
  EXPECT_TRUE(graphs.loadIndexGraphs(profile, {}).empty());
}

TEST_F(GraphStoreTest, DuplicateEdgesBecomeOneRowWithTheLaterValues) {
  auto graph = shopGraph();
  // Source, target and kind equal those of the edge from shopGraph(), and these three decide which
  // stored row an edge goes to. Weight and attributes do not make it a separate row.
  graph.addEdge({"table:shop.orders", "table:shop.users", EdgeKind::references, 3.0, {{"column", "buyer_id"}}});
  graphs.persist(graph, profile, dateAt(1000));
  auto snapshots = graphs.snapshots(profile);
  ASSERT_EQ(snapshots.size(), 1u);
  // The snapshot counts the edges of the graph as handed in, so it says 2 while only one row is
  // stored. Do not expect this count to match a loaded graph.
  EXPECT_EQ(snapshots[0].edgeCount, 2);
  // The digest also covers both edges, so it matches the graph the caller holds and not the one a
  // load returns.
  EXPECT_EQ(snapshots[0].digest, GraphStore::digest(graph));
  auto loaded = graphs.loadGraph(profile);
  ASSERT_EQ(loaded.edges().size(), 1u);
  EXPECT_EQ(loaded.edges()[0].weight, 3.0);
  EXPECT_EQ(loaded.edges()[0].attrs, (GraphAttributes{{"column", "buyer_id"}}));
}

// What a write hands back is what a load reads, and so are its insights: two keys of
// orders to users are one stored edge (the later), the key column of notes whose type is
// not UTF-8 loses its attributes; the newest snapshot comes with it.
TEST_F(GraphStoreTest, AWriteHandsBackTheGraphAsItLoads) {
  SchemaGraph graph;
  auto table = [&](const std::string& name) {
    graph.addNode({"table:shop." + name, NodeKind::table, name, "shop", {{"rows", "3"}}});
  };
  auto column = [&](const std::string& table, const std::string& name, const std::string& type, bool key) {
    const std::string id = "column:shop." + table + "." + name;
    // The attributes of a column are stored as one JSON text, so a type that cannot be written
    // takes primaryKey down with it.
    graph.addNode({id, NodeKind::column, name, "shop", {{"type", type}, {"primaryKey", key ? "true" : "false"}}});
    graph.addEdge({"table:shop." + table, id, EdgeKind::hasColumn, 1.0, {}});
  };
  table("users");
  table("orders");
  table("notes");
  column("users", "id", "int", true);
  column("orders", "users_id", "int", false);
  column("orders", "id", "int", true);
  column("orders", "user_id", "int", false);
  // The byte 0xFF never occurs in UTF-8. After storing, this column has no attributes and no
  // longer counts as a primary key, which changes what the analysis reports.
  column("notes", "id", std::string("int\xff"), true);
  graph.addEdge({"table:shop.orders", "table:shop.users", EdgeKind::references, 1.0, {{"column", "user_id"}}});
  graph.addEdge({"table:shop.orders", "table:shop.users", EdgeKind::references, 2.0, {{"column", "users_id"}}});

  for (StoreDate at : {dateAt(1000), dateAt(2000)}) {  // a new snapshot, then the same one kept
    auto stored = graphs.persist(graph, profile, at);
    auto loaded = graphs.loadGraph(profile);
    EXPECT_EQ(stored.graph.nodes(), loaded.nodes());
    EXPECT_EQ(stored.graph.edges(), loaded.edges());
    // Five hasColumn edges and two references make seven in memory; the two references share one
    // row, which leaves six.
    EXPECT_EQ(stored.graph.edgeCount(), graph.edgeCount() - 1);
    auto insights = InsightEngine::analyze(loaded, DriverID::postgres);
    EXPECT_EQ(InsightEngine::analyze(stored.graph, DriverID::postgres), insights);
    // The graph in memory leads to other insights than the stored one. Callers who want results
    // that agree with a later load must analyze the graph that persist returns.
    EXPECT_NE(InsightEngine::analyze(graph, DriverID::postgres), insights);
    auto snapshots = graphs.snapshots(profile);
    ASSERT_EQ(snapshots.size(), 1u);
    // On the second pass no snapshot is written, yet persist still hands back the one that was
    // kept.
    EXPECT_EQ(stored.snapshot, snapshots[0]);
  }
}

// The rows go straight into the store, because persist could not produce such kinds and attribute
// texts. Each bad value costs only itself: the node or edge still loads.
TEST_F(GraphStoreTest, UnknownKindsAndUnreadableAttributesLoadWithDefaults) {
  auto at = dateAt(1000);
  // An unknown kind such as "bogus" loads as a table. Attributes must be a JSON object of strings:
  // a number as value, an array, plain text and an empty string all load as no attributes.
  struct NodeCase {
    const char* id;
    const char* kind;
    const char* attrs;
    NodeKind expectedKind;
    GraphAttributes expectedAttrs;
  } nodeCases[] = {
      {"a", "Table", R"({"rows":"1"})", NodeKind::table, {{"rows", "1"}}},
      {"b", "view", "not json", NodeKind::view, {}},
      {"c", "bogus", R"({"rows":1})", NodeKind::table, {}},
      {"d", "index", R"(["x"])", NodeKind::index, {}},
      {"e", "column", "", NodeKind::column, {}},
  };
  std::vector<GraphNodeRecord> nodes;
  for (const auto& c : nodeCases) nodes.push_back({profile, c.id, c.kind, c.id, std::nullopt, c.attrs, at, at});
  // The unknown kind "joinz" falls back to references and keeps its weight and attributes. The
  // second edge has a known kind, and its cut-off JSON costs it only the attributes.
  std::vector<GraphEdgeRecord> edges{{profile, "a", "b", "joinz", 1.0, R"({"k":"v"})", at, at},
                                     {profile, "a", "c", "reads", 2.0, "{", at, at}};
  // Besides the rows this records a snapshot at that moment, without which the load below would
  // come back empty.
  store->saveGraph(profile, nodes, edges, at, "0000000000000000");

  auto loaded = graphs.loadGraph(profile);
  for (const auto& c : nodeCases) {
    const GraphNode* node = loaded.node(c.id);
    ASSERT_NE(node, nullptr) << c.id;
    EXPECT_EQ(node->kind, c.expectedKind) << c.id;
    EXPECT_EQ(node->attrs, c.expectedAttrs) << c.id;
  }
  auto loadedEdges = loaded.edges();
  // Both edges start at a, so sorting by target gives a fixed order whatever order the load
  // returns.
  std::sort(loadedEdges.begin(), loadedEdges.end(), [](const auto& x, const auto& y) { return x.dst < y.dst; });
  ASSERT_EQ(loadedEdges.size(), 2u);
  EXPECT_EQ(loadedEdges[0], (GraphEdge{"a", "b", EdgeKind::references, 1.0, {{"k", "v"}}}));
  EXPECT_EQ(loadedEdges[1], (GraphEdge{"a", "c", EdgeKind::reads, 2.0, {}}));
}

TEST_F(GraphStoreTest, AttributesThatCannotBeWrittenAreStoredAsEmpty) {
  SchemaGraph graph;
  // Neither 0xFF nor 0xFE can occur in UTF-8, and the JSON writer refuses such text. The row is
  // still stored, with "{}" in place of its attributes.
  graph.addNode({"t", NodeKind::table, "t", std::nullopt, {{"bad", std::string("\xff\xfe")}}});
  graph.addEdge({"t", "t", EdgeKind::references, 1.0, {{"ok", "yes"}}});
  graphs.persist(graph, profile, dateAt(1000));
  auto rows = store->graphNodes(profile, dateAt(1000));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].attrs, "{}");
  auto edgeRows = store->graphEdges(profile, dateAt(1000));
  ASSERT_EQ(edgeRows.size(), 1u);
  // Attributes are judged row by row, so the edge keeps its own although those of the node were
  // dropped.
  EXPECT_EQ(edgeRows[0].attrs, R"({"ok":"yes"})");

  // What can be written is written as the JSON writer writes it.
  const GraphAttributes written[] = {
      {{"rows", "42"}, {"columns", "a,b"}, {"unique", ""}},
      {{"note", "say \"hi\" \u00fc"}, {"path", "a\\b"}},
      {{"tab", "a\tb"}, {"del", "\x7f"}, {" ", "}{:,"}},
  };
  // The first pass replaces the earlier shape. The later ones have the same digest at the same
  // moment, so they overwrite the attributes of that one row.
  for (const auto& attrs : written) {
    SchemaGraph one;
    one.addNode({"t", NodeKind::table, "t", std::nullopt, attrs});
    graphs.persist(one, profile, dateAt(2000));
    auto stored = store->graphNodes(profile, dateAt(2000));
    ASSERT_EQ(stored.size(), 1u);
    // The stored text must equal the output of nlohmann::json byte for byte, including the escapes
    // for quotes, backslashes and tabs and the order of the keys.
    EXPECT_EQ(stored[0].attrs, nlohmann::json(attrs).dump());
  }
}

}  // namespace
}  // namespace orvel
