// Differences between two graphs of a profile.
#include <gtest/gtest.h>

#include "OrvelGraph/GraphDiff.h"
#include "TestGraphs.h"

namespace orvel {
namespace {

using test::addIndex;
using test::addReference;
using test::addTable;

// The defaults match the plain edges in these graphs, so an expected edge can be written with its
// ends and kind alone.
GraphEdge edge(const std::string& src, const std::string& dst, EdgeKind kind, double weight = 1.0,
               GraphAttributes attrs = {}) {
  return {src, dst, kind, weight, std::move(attrs)};
}

// The base graph has four nodes (two tables, a column and an index) and three edges, one each of
// hasColumn, hasIndex and references. The counts expected further down rest on this.
SchemaGraph orders() {
  SchemaGraph graph;
  addTable(graph, "users");
  auto table = addTable(graph, "orders");
  graph.addNode({"column:shop.orders.id", NodeKind::column, "id", "shop", {}});
  graph.addEdge(edge(table, "column:shop.orders.id", EdgeKind::hasColumn));
  addIndex(graph, "orders", "idx_orders_id");
  addReference(graph, "orders", "users");
  return graph;
}

// Nodes are matched by id, edges by source, target and kind. Each variant below changes one aspect
// of the base graph, and the table states which differences should come out.
TEST(GraphDiff, ComparesNodeIdsAndEdgeIdentities) {
  auto base = orders();

  auto reweighted = SchemaGraph();
  for (const auto& [id, node] : base.nodes()) {
    auto changed = node;
    changed.attrs["rows"] = "7";  // attributes alone are no change
    reweighted.addNode(changed);
  }
  // Copies each edge by value, so the base graph keeps its own weights and attributes for the
  // comparison.
  for (auto e : base.edges()) {
    e.weight = 9;
    e.attrs["column"] = "x";
    reweighted.addEdge(e);
  }

  // Column and index keep their names, but their ids contain the table name. Renaming the table
  // therefore replaces three nodes and all three edges, and only "users" remains common to both.
  auto renamed = SchemaGraph();
  addTable(renamed, "users");
  auto purchases = addTable(renamed, "purchases");
  renamed.addNode({"column:shop.purchases.id", NodeKind::column, "id", "shop", {}});
  renamed.addEdge(edge(purchases, "column:shop.purchases.id", EdgeKind::hasColumn));
  addIndex(renamed, "purchases", "idx_orders_id");
  addReference(renamed, "purchases", "users");

  // The same nodes with one edge of another kind: as the kind is part of an edge's identity, this
  // shows as one edge removed and one added, not as a changed edge.
  SchemaGraph rekinded;
  for (const auto& [id, node] : base.nodes()) rekinded.addNode(node);
  for (auto e : base.edges()) {
    if (e.kind == EdgeKind::references) e.kind = EdgeKind::derivesFrom;
    rekinded.addEdge(e);
  }

  // A second references edge with the same ends has the same identity, so it is no difference.
  auto doubled = orders();
  addReference(doubled, "orders", "users");

  // Neither end exists as a node, yet the edge must still be reported, and without any node
  // differences.
  auto dangling = orders();
  dangling.addEdge(edge("nowhere", "nothing", EdgeKind::joins));

  const auto ordersID = std::string("table:shop.orders");
  const auto usersID = std::string("table:shop.users");
  struct Case {
    const char* name;
    SchemaGraph earlier, later;
    // The braces below list added nodes, removed nodes, added edges and removed edges, in that
    // order.
    GraphDiff expected;
  } cases[] = {
      {"itself", base, base, {}},
      {"other weights and attributes", base, reweighted, {}},
      {"two empty graphs", SchemaGraph(), SchemaGraph(), {}},
      {"doubled edge later", base, doubled, {}},
      {"renamed table",
       base,
       renamed,
       {{"table:shop.purchases", "column:shop.purchases.id", "index:shop.purchases.idx_orders_id"},
        {ordersID, "column:shop.orders.id", "index:shop.orders.idx_orders_id"},
        {edge("table:shop.purchases", "column:shop.purchases.id", EdgeKind::hasColumn),
         edge("table:shop.purchases", "index:shop.purchases.idx_orders_id", EdgeKind::hasIndex),
         edge("table:shop.purchases", usersID, EdgeKind::references)},
        {edge(ordersID, "column:shop.orders.id", EdgeKind::hasColumn),
         edge(ordersID, "index:shop.orders.idx_orders_id", EdgeKind::hasIndex),
         edge(ordersID, usersID, EdgeKind::references)}}},
      {"edge kind changed",
       base,
       rekinded,
       {{}, {}, {edge(ordersID, usersID, EdgeKind::derivesFrom)}, {edge(ordersID, usersID, EdgeKind::references)}}},
      {"dangling edge", base, dangling, {{}, {}, {edge("nowhere", "nothing", EdgeKind::joins)}, {}}},
  };
  for (const auto& c : cases) {
    auto diff = c.earlier.diff(c.later);
    EXPECT_EQ(diff, c.expected) << c.name;
    EXPECT_EQ(diff.isEmpty(), c.expected.isEmpty()) << c.name;
    // Swapping the graphs swaps added and removed.
    auto back = c.later.diff(c.earlier);
    EXPECT_EQ(back.addedNodes, diff.removedNodes) << c.name;
    EXPECT_EQ(back.removedNodes, diff.addedNodes) << c.name;
  }
}

TEST(GraphDiff, EverythingIsAddedAgainstAnEmptyGraphOncePerIdentity) {
  auto later = orders();
  addReference(later, "orders", "users");  // same identity, one added edge
  auto diff = SchemaGraph().diff(later);
  EXPECT_EQ(diff.addedNodes.size(), later.nodeCount());
  // The later graph was given four edges, but the two references edges share one identity, which
  // leaves three.
  EXPECT_EQ(diff.addedEdges.size(), 3u);
  EXPECT_TRUE(diff.removedNodes.empty());
  EXPECT_TRUE(diff.removedEdges.empty());
}

// The weight is not part of the identity, so both edges count as one. Their different weights
// reveal which was kept: 1.0 means the first added, 5.0 would mean the last.
TEST(GraphDiff, KeepsTheFirstOfDuplicateEdgesAsItStands) {
  SchemaGraph later;
  later.addEdge(edge("a", "b", EdgeKind::reads, 1.0));
  later.addEdge(edge("a", "b", EdgeKind::reads, 5.0));
  auto diff = SchemaGraph().diff(later);
  ASSERT_EQ(diff.addedEdges.size(), 1u);
  EXPECT_EQ(diff.addedEdges.begin()->weight, 1.0);
}

}  // namespace
}  // namespace orvel
