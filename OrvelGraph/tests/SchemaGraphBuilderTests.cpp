// The graph built from catalogue objects and table structures given as introspector
// records.
#include <gtest/gtest.h>

#include "OrvelGraph/SchemaGraphBuilder.h"

namespace orvel {
namespace {

using D = SchemaGraph::Direction;

// The default database matches the "shop" in the ids below; passing nullopt gives an object
// without one, whose id has nothing before the dot, as in "table:.loose".
SchemaObject object(SchemaObjectKind kind, std::string name, std::optional<std::string> database = "shop") {
  return {kind, std::move(name), std::move(database)};
}

TEST(SchemaGraphBuilder, EmptyInputGivesAnEmptyGraph) {
  auto graph = SchemaGraphBuilder::build({}, {});
  EXPECT_EQ(graph.nodeCount(), 0u);
  EXPECT_EQ(graph.edgeCount(), 0u);
}

TEST(SchemaGraphBuilder, ObjectsGiveTableAndViewNodesOnly) {
  auto graph = SchemaGraphBuilder::build({object(SchemaObjectKind::table, "orders"),
                                          object(SchemaObjectKind::view, "open_orders"),
                                          object(SchemaObjectKind::function, "f"),
                                          object(SchemaObjectKind::procedure, "p"),
                                          object(SchemaObjectKind::trigger, "t"),
                                          object(SchemaObjectKind::index, "i"),
                                          object(SchemaObjectKind::table, "loose", std::nullopt)},
                                         {});
  // Seven objects go in and three come out as nodes: orders, open_orders and loose. The index
  // object is skipped too; index nodes come from the table details instead.
  EXPECT_EQ(graph.nodeCount(), 3u);
  EXPECT_EQ(*graph.node("table:shop.orders"), (GraphNode{"table:shop.orders", NodeKind::table, "orders", "shop", {}}));
  EXPECT_EQ(graph.node("view:shop.open_orders")->kind, NodeKind::view);
  const GraphNode* loose = graph.node("table:.loose");
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->database, std::nullopt);
  // Edges are made from the table details, and none were given.
  EXPECT_EQ(graph.edgeCount(), 0u);
}

TEST(SchemaGraphBuilder, TwoEqualObjectsGiveOneNode) {
  auto graph = SchemaGraphBuilder::build(
      {object(SchemaObjectKind::table, "orders"), object(SchemaObjectKind::table, "orders")}, {});
  // Both objects produce the id "table:shop.orders", and an id stands for one node.
  EXPECT_EQ(graph.nodeCount(), 1u);
}

TEST(SchemaGraphBuilder, DetailsGiveColumnsIndexesAndReferencesInThatOrder) {
  TableDetails details;
  // The key names the table, database first. The two leading strings of the record hold other text
  // on purpose: the node must take its name from the key.
  details[{"shop", "orders"}] = {
      {"ignored", "not read"},
      {{"id", "integer", false, std::nullopt, true}, {"note", "text", true, "'x'", false}},
      {{"orders_pkey", true, {"id"}}, {"orders_pair", true, {"a", "b"}}},
      {{"customer_id", "customers", "id"}, {"region", "regions", "code"}, {"country", "regions", "country"},
       {"parent_id", "orders", "id"}}};
  // Only customers is passed as an object. The node for orders has to come from the details, and
  // the one for regions from a reference to it.
  auto graph = SchemaGraphBuilder::build({object(SchemaObjectKind::table, "customers")}, details);

  // The detail's table has no object, and its references are looked for in its database.
  EXPECT_EQ(*graph.node("table:shop.orders"), (GraphNode{"table:shop.orders", NodeKind::table, "orders", "shop", {}}));
  EXPECT_EQ(*graph.node("table:shop.regions"),
            (GraphNode{"table:shop.regions", NodeKind::table, "regions", "shop", {}}));
  EXPECT_EQ(graph.node("column:shop.orders.id")->attrs,
            (GraphAttributes{{"type", "integer"}, {"nullable", "false"}, {"primaryKey", "true"}}));
  EXPECT_EQ(graph.node("column:shop.orders.note")->attrs,
            (GraphAttributes{{"type", "text"}, {"nullable", "true"}, {"primaryKey", "false"}}));
  // The column names are joined with a comma in index order. Neither a nor b is among the columns
  // given for orders, so the list is taken over without being checked against them.
  EXPECT_EQ(graph.node("index:shop.orders.orders_pair")->attrs,
            (GraphAttributes{{"unique", "true"}, {"columns", "a,b"}}));

  // The list has one entry per edge, not per neighbour. regions appears twice because region and
  // country both refer to it, and orders itself comes last through parent_id.
  EXPECT_EQ(graph.neighbors("table:shop.orders", D::outgoing),
            (std::vector<std::string>{"column:shop.orders.id", "column:shop.orders.note", "index:shop.orders.orders_pkey",
                                      "index:shop.orders.orders_pair", "table:shop.customers", "table:shop.regions",
                                      "table:shop.regions", "table:shop.orders"}));
  // One edge per column pair, each with its own pair; a self-reference included.
  std::vector<GraphAttributes> references;
  // The edges are compared in the order the graph returns them, which has to be the order of the
  // foreign keys in the details.
  for (const auto& edge : graph.edges())
    if (edge.kind == EdgeKind::references) references.push_back(edge.attrs);
  EXPECT_EQ(references, (std::vector<GraphAttributes>{{{"column", "customer_id"}, {"referencedColumn", "id"}},
                                                      {{"column", "region"}, {"referencedColumn", "code"}},
                                                      {{"column", "country"}, {"referencedColumn", "country"}},
                                                      {{"column", "parent_id"}, {"referencedColumn", "id"}}}));
  // Covers the column and index edges as well as the references.
  for (const auto& edge : graph.edges()) EXPECT_EQ(edge.weight, 1.0);
}

TEST(SchemaGraphBuilder, AnExistingTableNodeIsKeptAndATableWithoutDatabaseWorks) {
  TableDetails details;
  // The foreign key's column user_id is not among the listed columns. The reference is still
  // built, and no column node is made for it.
  details[{std::nullopt, "notes"}] = {{}, {{"body", "TEXT", true, std::nullopt, false}}, {}, {{"user_id", "users", "id"}}};
  auto graph = SchemaGraphBuilder::build(
      {object(SchemaObjectKind::table, "notes", std::nullopt), object(SchemaObjectKind::table, "users", "other")},
      details);
  EXPECT_NE(graph.node("column:.notes.body"), nullptr);
  // users of another database is not the target: a placeholder without database is.
  const GraphNode* target = graph.node("table:.users");
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->database, std::nullopt);
  EXPECT_EQ(graph.neighbors("table:.notes", D::outgoing, std::set{EdgeKind::references}),
            std::vector<std::string>{"table:.users"});
  // The four are notes, its column body, the users table of the other database and the placeholder
  // users. A second node for notes would make five.
  EXPECT_EQ(graph.nodeCount(), 4u);
}

}  // namespace
}  // namespace orvel
