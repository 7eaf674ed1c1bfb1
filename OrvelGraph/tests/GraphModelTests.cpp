// Node ids, kind texts, node and edge values and their JSON forms, and graph walks.
#include <gtest/gtest.h>

#include <unordered_set>

#include "OrvelGraph/GraphModel.h"
#include "OrvelGraph/SchemaGraph.h"

namespace orvel {
namespace {

using nlohmann::json;

// An id is the kind, a colon, the database, a dot, the parent and another dot if there is a
// parent, then the name. Without a database the first dot stays, as in "table:.orders". Because
// dots and colons in names are kept as they are, "table:shop.a.b" cannot be split back into its
// parts with certainty.
TEST(GraphID, FormsIdsFromKindDatabaseParentAndName) {
  struct Case {
    NodeKind kind;
    std::optional<std::string> database;
    std::string name;
    std::optional<std::string> parent;
    std::string expected;
  } cases[] = {
      {NodeKind::table, std::nullopt, "orders", std::nullopt, "table:.orders"},
      {NodeKind::table, "shop", "orders", std::nullopt, "table:shop.orders"},
      {NodeKind::view, "shop", "active_orders", std::nullopt, "view:shop.active_orders"},
      {NodeKind::column, "shop", "id", "orders", "column:shop.orders.id"},
      {NodeKind::index, "shop", "idx_orders_id", "orders", "index:shop.orders.idx_orders_id"},
      {NodeKind::column, std::nullopt, "id", "orders", "column:.orders.id"},
      {NodeKind::table, "shop", "a.b", std::nullopt, "table:shop.a.b"},  // nothing is escaped
      {NodeKind::table, "s:1", "x", std::nullopt, "table:s:1.x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GraphID::node(c.kind, c.database, c.name, c.parent), c.expected) << c.expected;
}

// The texts are the stored form, so the match is exact: other capitals, a trailing space or a
// plural give no kind at all rather than a near one.
TEST(GraphKinds, ConvertFromTheirExactStoredText) {
  EXPECT_EQ(fromRawValue<NodeKind>("table"), NodeKind::table);
  EXPECT_EQ(fromRawValue<NodeKind>("action"), NodeKind::action);
  EXPECT_EQ(fromRawValue<EdgeKind>("references"), EdgeKind::references);
  EXPECT_EQ(fromRawValue<EdgeKind>("hasTab"), EdgeKind::hasTab);
  for (const char* text : {"Table", "table ", "", "tables"}) EXPECT_FALSE(fromRawValue<NodeKind>(text)) << text;
  for (const char* text : {"Reference", "references ", "HasIndex"}) EXPECT_FALSE(fromRawValue<EdgeKind>(text)) << text;
  // These totals have to be raised along with a new kind.
  EXPECT_EQ(allCases<NodeKind>().size(), 15u);
  EXPECT_EQ(allCases<EdgeKind>().size(), 10u);
  EXPECT_EQ(rawValue(NodeKind::migration), "migration");
  EXPECT_EQ(rawValue(EdgeKind::derivesFrom), "derivesFrom");
}

TEST(GraphNode, JSONLeavesOutAnAbsentDatabaseAndRequiresTheRest) {
  GraphNode node{"table:.t", NodeKind::table, "t", std::nullopt, {{"rows", "5"}}};
  json encoded = node;
  // An absent database leaves out the key instead of writing null. Reading accepts both forms, as
  // the checks further down show.
  EXPECT_FALSE(encoded.contains("database"));
  EXPECT_EQ(encoded["kind"], "table");
  EXPECT_EQ(encoded.get<GraphNode>(), node);

  node.database = "shop";
  EXPECT_EQ(json(node).get<GraphNode>(), node);

  auto decoded = json::parse(R"({"id":"x","kind":"view","name":"x","attrs":{}})").get<GraphNode>();
  EXPECT_EQ(decoded.database, std::nullopt);
  EXPECT_EQ(json::parse(R"({"id":"x","kind":"view","name":"x","database":null,"attrs":{}})").get<GraphNode>().database,
            std::nullopt);
  // Three refusals, one reason each: attrs is missing, the kind has the wrong capitals, and an
  // attribute value is a number where text is required.
  for (const char* text : {R"({"id":"x","kind":"view","name":"x"})", R"({"id":"x","kind":"Table","name":"x","attrs":{}})",
                           R"({"id":"x","kind":"view","name":"x","attrs":{"n":1}})"})
    EXPECT_THROW(json::parse(text).get<GraphNode>(), json::exception) << text;
}

TEST(GraphEdge, JSONNeedsEveryKeyAndAKnownKind) {
  GraphEdge edge{"a", "b", EdgeKind::joins, 2.5, {{"column", "c"}}};
  EXPECT_EQ(json(edge).get<GraphEdge>(), edge);
  // The first text has every key but an unknown kind; the second has a known kind but no weight,
  // which is not filled in with a default.
  EXPECT_THROW(json::parse(R"({"src":"a","dst":"b","kind":"joinz","weight":1,"attrs":{}})").get<GraphEdge>(),
               json::exception);
  EXPECT_THROW(json::parse(R"({"src":"a","dst":"b","kind":"joins","attrs":{}})").get<GraphEdge>(), json::exception);
}

TEST(GraphValues, EqualityTakesEveryField) {
  GraphNode a{"t", NodeKind::table, "t", std::nullopt, {{"rows", "1"}}};
  GraphNode b = a;
  b.attrs["rows"] = "2";
  EXPECT_NE(a, b);
  // Unequal values may share a hash by the language's rules, so this asks for more than
  // correctness needs: it shows that attributes take part in the hash.
  EXPECT_NE(std::hash<GraphNode>{}(a), std::hash<GraphNode>{}(b));

  GraphEdge light{"a", "b", EdgeKind::references, 1.0, {}};
  GraphEdge heavy{"a", "b", EdgeKind::references, 2.0, {}};
  std::unordered_set<GraphEdge> edges{light, heavy};
  // As values, two edges that differ only in weight are distinct and a set keeps both. This is
  // stricter than the diff between graphs, which treats them as the same edge.
  EXPECT_EQ(edges.size(), 2u);
  GraphEdge zero{"a", "b", EdgeKind::references, 0.0, {}};
  GraphEdge negativeZero{"a", "b", EdgeKind::references, -0.0, {}};
  EXPECT_EQ(zero, negativeZero);
  // 0.0 and -0.0 compare equal although their bits differ. Equal values must have equal hashes, or
  // an unordered set could hold both, so the weight cannot be hashed by its raw bits.
  EXPECT_EQ(std::hash<GraphEdge>{}(zero), std::hash<GraphEdge>{}(negativeZero));
}

TEST(SchemaGraph, AddNodeReplacesAndEdgesNeedNoNodes) {
  SchemaGraph graph;
  EXPECT_EQ(graph.nodeCount(), 0u);
  // Asking about an id the graph does not know gives an empty result, not an error.
  EXPECT_TRUE(graph.neighbors("a", SchemaGraph::Direction::outgoing).empty());
  EXPECT_TRUE(graph.reachable("a", SchemaGraph::Direction::outgoing).empty());

  graph.addNode({"a", NodeKind::table, "a", std::nullopt, {{"rows", "1"}}});
  graph.addEdge({"a", "ghost", EdgeKind::references, 1.0, {}});
  // The same id again replaces the whole node, so the count stays at one and the kind becomes
  // view. The edge added in between is unaffected.
  graph.addNode({"a", NodeKind::view, "a", std::nullopt, {}});
  EXPECT_EQ(graph.nodeCount(), 1u);
  EXPECT_EQ(graph.node("a")->kind, NodeKind::view);
  EXPECT_EQ(graph.node("ghost"), nullptr);
  // "ghost" is no node, but the edge that points at it can still be followed backwards.
  EXPECT_EQ(graph.neighbors("ghost", SchemaGraph::Direction::incoming), std::vector<std::string>{"a"});
}

TEST(SchemaGraph, NeighborsKeepEdgeOrderDuplicatesAndTheKindFilter) {
  SchemaGraph graph;
  graph.addEdge({"t", "c1", EdgeKind::hasColumn, 1, {}});
  graph.addEdge({"t", "i1", EdgeKind::hasIndex, 1, {}});
  graph.addEdge({"t", "u", EdgeKind::references, 1, {}});
  graph.addEdge({"t", "u", EdgeKind::references, 1, {}});
  using D = SchemaGraph::Direction;
  EXPECT_EQ(graph.neighbors("t", D::outgoing), (std::vector<std::string>{"c1", "i1", "u", "u"}));
  // The filter only selects; the order is still that in which the edges were added, so i1 comes
  // before u whatever the order in the set.
  EXPECT_EQ(graph.neighbors("t", D::outgoing, std::set{EdgeKind::references, EdgeKind::hasIndex}),
            (std::vector<std::string>{"i1", "u", "u"}));
  // An empty set of kinds lets nothing through, whereas leaving the filter out lets every kind
  // through.
  EXPECT_TRUE(graph.neighbors("t", D::outgoing, std::set<EdgeKind>{}).empty());
  EXPECT_EQ(graph.neighbors("u", D::incoming), (std::vector<std::string>{"t", "t"}));
}

TEST(SchemaGraph, ReachableWalksChainsAndCyclesWithoutTheStart) {
  SchemaGraph graph;
  // The first two edges form a cycle between a and b, so the walk has to remember where it has
  // been in order to end, and it must not report the start when it comes back to it.
  graph.addEdge({"a", "b", EdgeKind::references, 1, {}});
  graph.addEdge({"b", "a", EdgeKind::references, 1, {}});
  graph.addEdge({"b", "c", EdgeKind::derivesFrom, 1, {}});
  graph.addEdge({"c", "d", EdgeKind::references, 1, {}});
  using D = SchemaGraph::Direction;
  // Every step must pass the filter: b leads to c only by derivesFrom, so the walk stops at b, and
  // d stays out of reach although c points to it by references.
  EXPECT_EQ(graph.reachable("a", D::outgoing, std::set{EdgeKind::references}), (std::unordered_set<std::string>{"b"}));
  EXPECT_EQ(graph.reachable("a", D::outgoing), (std::unordered_set<std::string>{"b", "c", "d"}));
  EXPECT_EQ(graph.reachable("d", D::incoming), (std::unordered_set<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace orvel
