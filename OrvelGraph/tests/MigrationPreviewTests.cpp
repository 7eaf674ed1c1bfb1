// The findings a table design would newly raise, and the graph with the design applied.
#include <gtest/gtest.h>

#include "OrvelGraph/MigrationPreview.h"
#include "OrvelGraph/SchemaGraphBuilder.h"

namespace orvel {
namespace {

using D = SchemaGraph::Direction;

// The two flags sit side by side as plain booleans, nullable first: column("id", false, true) is a
// required primary key, column("total", true) a nullable plain column.
ColumnDesign column(std::string name, bool nullable = false, bool primaryKey = false, std::string type = "integer") {
  ColumnDesign design;
  design.name = std::move(name);
  design.type = std::move(type);
  design.isNullable = nullable;
  design.isPrimaryKey = primaryKey;
  return design;
}

// Sets the three names and leaves the other fields of the design at their defaults. The referenced
// column is "id" unless a test says otherwise.
ForeignKeyDesign foreignKey(std::string column, std::string table, std::string referenced = "id") {
  ForeignKeyDesign key;
  key.column = std::move(column);
  key.referencedTable = std::move(table);
  key.referencedColumn = std::move(referenced);
  return key;
}

IndexDesign index(std::string name, std::vector<std::string> columns, bool unique = false) {
  IndexDesign design;
  design.name = std::move(name);
  design.columns = std::move(columns);
  design.isUnique = unique;
  return design;
}

// customers(id PK, name) and orders(id PK, customer_id -> customers, total) in shop, with
// statistics on the orders nodes.
SchemaGraph shop() {
  // Details are keyed by schema and table name, and the same pairs must appear in the object list
  // given to the builder below.
  TableDetails details;
  details[{"shop", "customers"}] = {{}, {{"id", "integer", false, {}, true}, {"name", "text", false, {}, false}}, {}, {}};
  details[{"shop", "orders"}] = {{},
                                 {{"id", "integer", false, {}, true},
                                  {"customer_id", "integer", false, {}, false},
                                  {"total", "numeric", false, {}, false}},
                                 {{"idx_orders_customer", false, {"customer_id"}}},
                                 {{"customer_id", "customers", "id"}}};
  auto graph = SchemaGraphBuilder::build({{SchemaObjectKind::table, "customers", "shop"},
                                          {SchemaObjectKind::table, "orders", "shop"}},
                                         details);
  for (const char* id : {"table:shop.orders", "index:shop.orders.idx_orders_customer"}) {
    // The node is copied, changed and added again under its id: editing the copy alone would not
    // reach the graph. The "4" later shows whether a node kept its statistics when a design was
    // applied.
    GraphNode node = *graph.node(id);
    node.attrs["idx_scan"] = "4";
    graph.addNode(node);
  }
  return graph;
}

// The orders design exactly as the graph holds it.
TableDesign ordersDesign() {
  // Must stay in step with shop(): a column, key or index that differs would count as an edit, and
  // the tests that start from an unchanged design would no longer do so.
  return TableDesign("orders", "shop",
                     {column("id", false, true), column("customer_id"), column("total", false, false, "numeric")},
                     {index("idx_orders_customer", {"customer_id"})}, {foreignKey("customer_id", "customers")});
}

std::vector<std::string> ids(const std::vector<Insight>& insights) {
  std::vector<std::string> found;
  for (const auto& insight : insights) found.push_back(insight.id);
  return found;
}

TEST(MigrationPreview, AnUnchangedDesignRaisesNothing) {
  EXPECT_TRUE(MigrationPreviewAnalyzer::preview(shop(), ordersDesign(), DriverID::postgres).empty());
}

TEST(MigrationPreview, DesignChangesAndTheFindingsTheyRaise) {
  struct Case {
    const char* name;
    // Changes a fresh copy of the orders design in place, so a case states its difference from the
    // current table and nothing else.
    std::function<void(TableDesign&)> edit;
    std::vector<std::string> expected;
  } cases[] = {
      {"primary key dropped", [](TableDesign& d) { d.columns[0].isPrimaryKey = false; }, {"schema.missing_pk.orders"}},
      {"every column nullable",
       [](TableDesign& d) {
         // The id is nullable but still a primary key, so the missing key rule stays quiet and the
         // all-nullable finding stands alone. The foreign key has to go as well, since its column
         // customer_id is no longer in the design.
         d.columns = {column("id", true, true), column("total", true)};
         d.foreignKeys.clear();
       },
       {"schema.all_nullable.orders"}},
      {"foreign key dropped", [](TableDesign& d) { d.foreignKeys.clear(); }, {"schema.hidden_fk.orders.customer_id"}},
      {"reference back to orders",
       [](TableDesign& d) {
         // Turns the design into one for customers, which then points at orders. The graph's
         // orders already points at customers, so the two references close a loop.
         d.name = "customers";
         d.columns = {column("id", false, true), column("name"), column("last_order")};
         d.indexes.clear();
         d.foreignKeys = {foreignKey("last_order", "orders")};
       },
       {"schema.cycle.customers-orders"}},
      {"blank entries ignored",
       [](TableDesign& d) {
         // Adds a column named by a space and a tab, an index without a name, a key without a
         // column and a key to a blank table. Whitespace counts as blank, and the result must
         // equal that of the unchanged design.
         d.columns.push_back(column(" \t"));
         d.indexes.push_back(index("", {"id"}));
         d.foreignKeys.push_back(foreignKey("", "customers"));
         d.foreignKeys.push_back(foreignKey("total", " "));
       },
       {}},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so the edits do not add up.
    auto design = ordersDesign();
    c.edit(design);
    // Compares the whole list of ids, so a case fails on an extra finding as well as on a missing
    // one.
    EXPECT_EQ(ids(MigrationPreviewAnalyzer::preview(shop(), design, DriverID::sqlite)), c.expected) << c.name;
  }
}

TEST(MigrationPreview, FindingsTheEditRemovesAreNotReported) {
  auto current = shop();
  auto broken = ordersDesign();
  broken.columns[0].isPrimaryKey = false;
  // The design without a key becomes the current graph, so its missing key is now an existing
  // problem and not a new one.
  auto withoutKey = MigrationPreviewAnalyzer::applying(broken, current);
  // Same design on both sides: the finding exists before and after, and the preview reports just
  // what is new.
  EXPECT_EQ(ids(MigrationPreviewAnalyzer::preview(withoutKey, broken, DriverID::sqlite)), std::vector<std::string>{});
  // The opposite direction: the design restores the key, the finding disappears, and a finding
  // that goes away is not reported either.
  EXPECT_TRUE(MigrationPreviewAnalyzer::preview(withoutKey, ordersDesign(), DriverID::sqlite).empty());
}

TEST(MigrationPreview, EnginesWithoutAnalysersRaiseNothing) {
  auto design = ordersDesign();
  // This edit raises a missing key finding for SQLite above, so the empty results below come from
  // the driver.
  design.columns[0].isPrimaryKey = false;
  for (DriverID driver : {DriverID::mongodb, DriverID::redis, DriverID::dynamodb, DriverID::qdrant})
    EXPECT_TRUE(MigrationPreviewAnalyzer::preview(shop(), design, driver).empty());
  // The counterpart: a relational engine does report the same edit.
  EXPECT_FALSE(MigrationPreviewAnalyzer::preview(shop(), design, DriverID::sqlserver).empty());
}

TEST(MigrationPreview, ApplyingReplacesTheTablesStructureOnACopy) {
  const auto current = shop();
  auto design = ordersDesign();
  design.columns.push_back(column("note", true, false, "text"));
  // Replaces the list instead of adding to it, so idx_orders_customer must vanish from the result
  // and idx_orders_pair must appear.
  design.indexes = {index("idx_orders_pair", {"customer_id", "total"}, true)};
  // The graph has no regions table, and the design has no region column either; the reference must
  // still produce a target node and an edge.
  design.foreignKeys.push_back(foreignKey("region", "regions", "code"));
  auto applied = MigrationPreviewAnalyzer::applying(design, current);

  EXPECT_EQ(current.node("column:shop.orders.note"), nullptr);  // the graph given stays as it was
  EXPECT_EQ(applied.node("table:shop.orders")->attrs.at("idx_scan"), "4");  // the table keeps its own
  EXPECT_EQ(applied.node("index:shop.orders.idx_orders_customer"), nullptr);
  // The whole attribute map is compared: the new index carries what the design states and no
  // idx_scan. Its columns are joined by a comma in the order of the design.
  EXPECT_EQ(applied.node("index:shop.orders.idx_orders_pair")->attrs,
            (GraphAttributes{{"unique", "true"}, {"columns", "customer_id,total"}}));
  // Attributes are text, so the flags appear as "true" and "false".
  EXPECT_EQ(applied.node("column:shop.orders.note")->attrs,
            (GraphAttributes{{"type", "text"}, {"nullable", "true"}, {"primaryKey", "false"}}));
  // A table known just from a reference gets a bare node: it takes the schema of the design and
  // has no attributes.
  EXPECT_EQ(*applied.node("table:shop.regions"), (GraphNode{"table:shop.regions", NodeKind::table, "regions", "shop", {}}));
  // Neighbours come in a fixed order: columns as designed, then indexes, then referenced tables.
  // The old index is gone from the edges too, not just from the nodes.
  EXPECT_EQ(applied.neighbors("table:shop.orders", D::outgoing),
            (std::vector<std::string>{"column:shop.orders.id", "column:shop.orders.customer_id",
                                      "column:shop.orders.total", "column:shop.orders.note",
                                      "index:shop.orders.idx_orders_pair", "table:shop.customers",
                                      "table:shop.regions"}));
  std::vector<GraphAttributes> references;
  // Looks through the edges of the whole graph. Finding exactly two shows that the old customer_id
  // reference was replaced and not doubled.
  for (const auto& edge : applied.edges())
    if (edge.kind == EdgeKind::references) references.push_back(edge.attrs);
  EXPECT_EQ(references, (std::vector<GraphAttributes>{{{"column", "customer_id"}, {"referencedColumn", "id"}},
                                                      {{"column", "region"}, {"referencedColumn", "code"}}}));
}

TEST(MigrationPreview, ANewOrRenamedTableGetsANodeOfItsOwn) {
  TableDesign renamed = ordersDesign();
  renamed.name = "purchases";
  auto applied = MigrationPreviewAnalyzer::applying(renamed, shop());
  // A table is identified by its name. A design with another name is therefore a further table,
  // and the nodes of orders stay beside those of purchases.
  EXPECT_NE(applied.node("column:shop.orders.total"), nullptr);
  EXPECT_NE(applied.node("column:shop.purchases.total"), nullptr);
  // The new node has no attributes: the statistics of orders do not move over to purchases.
  EXPECT_EQ(*applied.node("table:shop.purchases"),
            (GraphNode{"table:shop.purchases", NodeKind::table, "purchases", "shop", {}}));

  // Without a schema the part of the node id before the dot is empty, as in "table:.notes". Again
  // the key's column, author_id, is not among the design's columns.
  TableDesign loose("notes", std::nullopt, {column("id", false, true)}, {}, {foreignKey("author_id", "authors")});
  auto looseGraph = MigrationPreviewAnalyzer::applying(loose, shop());
  EXPECT_NE(looseGraph.node("table:.notes"), nullptr);
  // The referenced table inherits the missing schema as an empty optional, not as an empty string.
  EXPECT_EQ(looseGraph.node("table:.authors")->database, std::nullopt);
}

TEST(MigrationPreview, RiskLevels) {
  auto finding = [](Insight::Severity severity) {
    // Just the severity is set, since the expected level follows from severities alone.
    Insight insight;
    insight.severity = severity;
    return insight;
  };
  using Risk = MigrationPreviewAnalyzer::RiskLevel;
  // No findings and mere information both count as low risk.
  EXPECT_EQ(MigrationPreviewAnalyzer::riskLevel({}), Risk::low);
  EXPECT_EQ(MigrationPreviewAnalyzer::riskLevel({finding(Insight::Severity::info)}), Risk::low);
  // The highest severity decides, not the number of findings or the first one: info with warning
  // gives medium, info with critical gives high.
  EXPECT_EQ(MigrationPreviewAnalyzer::riskLevel({finding(Insight::Severity::info), finding(Insight::Severity::warning)}),
            Risk::medium);
  EXPECT_EQ(MigrationPreviewAnalyzer::riskLevel({finding(Insight::Severity::info), finding(Insight::Severity::critical)}),
            Risk::high);
  EXPECT_EQ(rawValue(Risk::medium), "medium");
}

}  // namespace
}  // namespace orvel
