// Removal, shortest paths, degrees, ranking, strongly connected components, cycles and
// blast radius on small fixture graphs.
#include <gtest/gtest.h>

#include "OrvelGraph/SchemaGraph.h"

namespace orvel {
namespace {

using D = SchemaGraph::Direction;
using Path = std::vector<std::string>;
using Ids = std::unordered_set<std::string>;

void addNodes(SchemaGraph& graph, std::initializer_list<const char*> ids) {
  for (const char* id : ids) graph.addNode({id, NodeKind::table, id, std::nullopt, {}});
}

void addEdge(SchemaGraph& graph, const std::string& src, const std::string& dst,
             EdgeKind kind = EdgeKind::references) {
  graph.addEdge({src, dst, kind, 1.0, {}});
}

// a → b, a → c, b → d, c → d, in that order.
SchemaGraph diamond() {
  SchemaGraph graph;
  addNodes(graph, {"a", "b", "c", "d"});
  // a → b goes in before a → c, so a search from a meets b first; the path cases below rely on
  // this order.
  addEdge(graph, "a", "b");
  addEdge(graph, "a", "c");
  addEdge(graph, "b", "d");
  addEdge(graph, "c", "d");
  return graph;
}

TEST(SchemaGraphOperations, AnEmptyGraphAnswersEveryQueryEmpty) {
  SchemaGraph graph;
  EXPECT_EQ(graph.edgeCount(), 0u);
  EXPECT_FALSE(graph.shortestPath("a", "b", D::outgoing));
  EXPECT_TRUE(graph.degreeCentrality().empty());
  EXPECT_TRUE(graph.topByInDegree(3).empty());
  EXPECT_TRUE(graph.stronglyConnectedComponents().empty());
  EXPECT_TRUE(graph.circularDependencies().empty());
  EXPECT_TRUE(graph.blastRadius("a", {EdgeKind::references}).empty());
}

TEST(SchemaGraphOperations, RemoveNodeTakesItsEdgesAndKeepsTheOthersInOrder) {
  SchemaGraph graph = diamond();
  addEdge(graph, "b", "b");  // its self-loop goes too
  graph.removeNode("b");
  EXPECT_EQ(graph.node("b"), nullptr);
  // Of the five edges a → b, b → d and b → b touch b, which leaves a → c at position 0 and c → d
  // at position 1.
  ASSERT_EQ(graph.edgeCount(), 2u);
  EXPECT_EQ(graph.edges()[0].dst, "c");
  EXPECT_EQ(graph.edges()[1].src, "c");
  EXPECT_EQ(graph.neighbors("a", D::outgoing), Path{"c"});
  EXPECT_EQ(graph.neighbors("d", D::incoming), Path{"c"});
  EXPECT_EQ(graph.shortestPath("a", "d", D::outgoing), (Path{"a", "c", "d"}));
}

TEST(SchemaGraphOperations, RemoveNodeOfAnIdThatIsNoNodeChangesNothing) {
  SchemaGraph graph = diamond();
  addEdge(graph, "a", "ghost");
  // ghost is only the target of an edge, so the call keeps a → ghost as well as the diamond's four
  // edges: 4 + 1 = 5.
  graph.removeNode("ghost");
  EXPECT_EQ(graph.edgeCount(), 5u);
  EXPECT_EQ(graph.neighbors("ghost", D::incoming), Path{"a"});
}

TEST(SchemaGraphOperations, RemoveEdgesTakesOnlyThatSourceAndKind) {
  SchemaGraph graph;
  addNodes(graph, {"t", "u", "c"});
  addEdge(graph, "t", "c", EdgeKind::hasColumn);
  addEdge(graph, "t", "u", EdgeKind::references);
  addEdge(graph, "u", "t", EdgeKind::references);
  addEdge(graph, "t", "u", EdgeKind::references);
  // Both parallel t → u references go in one call. The hasColumn edge stays because its kind
  // differs, u → t because its source does.
  graph.removeEdges("t", EdgeKind::references);
  ASSERT_EQ(graph.edgeCount(), 2u);
  EXPECT_EQ(graph.neighbors("t", D::outgoing), Path{"c"});
  EXPECT_EQ(graph.neighbors("t", D::incoming), Path{"u"});
  EXPECT_TRUE(graph.neighbors("u", D::incoming).empty());
  graph.removeEdges("nobody", EdgeKind::hasColumn);
  EXPECT_EQ(graph.edgeCount(), 2u);
}

TEST(SchemaGraphOperations, ShortestPathCases) {
  SchemaGraph graph = diamond();
  // The only way to e is an edge of another kind, so a filter on references stops the search at d.
  addEdge(graph, "d", "e", EdgeKind::derivesFrom);
  struct Case {
    const char* from;
    const char* to;
    D direction;
    // No filter lets every kind through, while an empty set lets none through; only the path from
    // an id to itself needs no edge and survives it.
    EdgeKindFilter kinds;
    std::optional<Path> expected;
  } cases[] = {
      {"a", "d", D::outgoing, std::nullopt, Path{"a", "b", "d"}},  // the first discovered of two
      {"d", "a", D::incoming, std::nullopt, Path{"d", "b", "a"}},
      {"d", "a", D::outgoing, std::nullopt, std::nullopt},
      {"a", "e", D::outgoing, std::nullopt, Path{"a", "b", "d", "e"}},
      {"a", "e", D::outgoing, std::set{EdgeKind::references}, std::nullopt},
      {"a", "b", D::outgoing, std::set<EdgeKind>{}, std::nullopt},
      {"a", "a", D::outgoing, std::nullopt, Path{"a"}},
      {"nowhere", "nowhere", D::outgoing, std::set<EdgeKind>{}, Path{"nowhere"}},
      {"a", "nowhere", D::outgoing, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(graph.shortestPath(c.from, c.to, c.direction, c.kinds), c.expected) << c.from << " to " << c.to;
}

TEST(SchemaGraphOperations, DegreesCountEdgesOfNodesOnly) {
  SchemaGraph graph;
  addNodes(graph, {"a", "b", "lonely"});
  addEdge(graph, "a", "b");
  addEdge(graph, "a", "b");
  addEdge(graph, "b", "b");
  addEdge(graph, "a", "ghost", EdgeKind::hasColumn);
  using Degree = SchemaGraph::Degree;
  // Each pair is in-degree, then out-degree. The self-loop on b counts on both sides: two edges
  // from a and b → b give 3 in, and b → b gives 1 out. The edge to ghost adds to a's 3 out, but
  // ghost gets no entry.
  EXPECT_EQ(graph.degreeCentrality(), (std::map<std::string, Degree>{{"a", {0, 3}}, {"b", {3, 1}}, {"lonely", {0, 0}}}));
  // Filtering takes away edges, not nodes: each node keeps its entry, if need be with zeros.
  EXPECT_EQ(graph.degreeCentrality(std::set{EdgeKind::hasColumn}),
            (std::map<std::string, Degree>{{"a", {0, 1}}, {"b", {0, 0}}, {"lonely", {0, 0}}}));
  EXPECT_EQ(graph.degreeCentrality(std::set<EdgeKind>{}),
            (std::map<std::string, Degree>{{"a", {0, 0}}, {"b", {0, 0}}, {"lonely", {0, 0}}}));
}

TEST(SchemaGraphOperations, TopByInDegreeRanksThenOrdersEqualsById) {
  SchemaGraph graph;
  addNodes(graph, {"x", "b", "a", "z"});
  addEdge(graph, "a", "x");
  addEdge(graph, "b", "x");
  addEdge(graph, "x", "b");
  addEdge(graph, "x", "a");
  using Ranked = std::vector<std::pair<std::string, std::size_t>>;
  // b was added before a, so a taking the second place shows that ties go by id and not by
  // insertion.
  EXPECT_EQ(graph.topByInDegree(2), (Ranked{{"x", 2}, {"a", 1}}));
  EXPECT_EQ(graph.topByInDegree(10), (Ranked{{"x", 2}, {"a", 1}, {"b", 1}, {"z", 0}}));
  EXPECT_EQ(graph.topByInDegree(2, std::set{EdgeKind::hasIndex}), (Ranked{{"a", 0}, {"b", 0}}));
}

TEST(SchemaGraphOperations, StronglyConnectedComponentCases) {
  using Components = std::vector<std::vector<std::string>>;
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> edges;
    EdgeKindFilter kinds;
    // Compared with its order, both of the components and of the ids in each. In the chain the
    // walk from a goes down to c, which completes first, then b, then a, so a component comes
    // after those it points to.
    Components expected;
  } cases[] = {
      // {c} completes before {a, b}; the last visited id of a component comes first.
      {"two and one", {{"a", "b"}, {"b", "a"}, {"b", "c"}}, std::nullopt, {{"c"}, {"b", "a"}}},
      {"chain", {{"a", "b"}, {"b", "c"}}, std::nullopt, {{"c"}, {"b"}, {"a"}}},
      {"self loop", {{"a", "a"}}, std::nullopt, {{"a"}, {"b"}, {"c"}}},
      {"triangle", {{"a", "b"}, {"b", "c"}, {"c", "a"}}, std::nullopt, {{"c", "b", "a"}}},
      {"empty filter", {{"a", "b"}, {"b", "a"}}, std::set<EdgeKind>{}, {{"a"}, {"b"}, {"c"}}},
      {"other kind only", {{"a", "b"}, {"b", "a"}}, std::set{EdgeKind::hasColumn}, {{"a"}, {"b"}, {"c"}}},
      // A successor that is no node is visited, but never a start.
      {"ghost in a cycle", {{"a", "ghost"}, {"ghost", "a"}}, std::nullopt, {{"ghost", "a"}, {"b"}, {"c"}}},
  };
  for (const auto& c : cases) {
    SchemaGraph graph;
    addNodes(graph, {"a", "b", "c"});
    for (const auto& [src, dst] : c.edges) addEdge(graph, src, dst);
    EXPECT_EQ(graph.stronglyConnectedComponents(c.kinds), c.expected) << c.name;
  }
}

TEST(SchemaGraphOperations, ComponentsOfALongChainNeedNoRecursion) {
  SchemaGraph graph;
  constexpr int length = 20000;
  for (int i = 0; i < length; ++i) {
    auto id = "t" + std::to_string(i);
    graph.addNode({id, NodeKind::table, id, std::nullopt, {}});
    // The modulo closes the ring: t19999 points to t0, which makes one component of all the ids. A
    // walk that recursed per node would go 20000 calls deep here.
    addEdge(graph, id, "t" + std::to_string((i + 1) % length));
  }
  auto components = graph.stronglyConnectedComponents();
  ASSERT_EQ(components.size(), 1u);
  EXPECT_EQ(components[0].size(), static_cast<std::size_t>(length));
}

TEST(SchemaGraphOperations, CircularDependenciesFollowReferencesOnly) {
  SchemaGraph graph;
  addNodes(graph, {"a", "b", "self", "v"});
  addEdge(graph, "a", "b");
  addEdge(graph, "b", "a");
  addEdge(graph, "self", "self");
  addEdge(graph, "v", "a", EdgeKind::derivesFrom);
  addEdge(graph, "a", "v", EdgeKind::derivesFrom);
  // Were derivesFrom followed, v would join a and b in one component. self is absent because a
  // lone node is not reported, even with an edge to itself.
  EXPECT_EQ(graph.circularDependencies(), (std::vector<std::vector<std::string>>{{"b", "a"}}));
}

TEST(SchemaGraphOperations, BlastRadiusWalksAgainstTheGivenKinds) {
  SchemaGraph graph;
  addNodes(graph, {"users", "orders", "items", "report"});
  // An edge runs from the dependent table to the one it needs, so the blast radius of users
  // follows edges from target to source.
  addEdge(graph, "orders", "users");
  addEdge(graph, "items", "orders");
  addEdge(graph, "report", "orders", EdgeKind::derivesFrom);
  addEdge(graph, "users", "users");
  // items is reached through orders. users is left out of its own result although its self-loop
  // leads back to it.
  EXPECT_EQ(graph.blastRadius("users", {EdgeKind::references}), (Ids{"orders", "items"}));
  // The walk mixes kinds along one route: users to orders by references, then orders to report by
  // derivesFrom.
  EXPECT_EQ(graph.blastRadius("users", {EdgeKind::references, EdgeKind::derivesFrom}),
            (Ids{"orders", "items", "report"}));
  EXPECT_TRUE(graph.blastRadius("users", {}).empty());
  EXPECT_TRUE(graph.blastRadius("items", {EdgeKind::references}).empty());
}

}  // namespace
}  // namespace orvel
