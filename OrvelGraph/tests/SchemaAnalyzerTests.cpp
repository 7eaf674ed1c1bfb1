// The four schema rules, each with graphs that trigger it and graphs that do not.
#include <gtest/gtest.h>

#include "OrvelGraph/InsightEngine.h"
#include "OrvelGraph/SchemaAnalyzer.h"
#include "TestGraphs.h"

namespace orvel {
namespace {

using test::addReference;
using test::addTable;

// A column node of the table with the given attributes (none left out unless asked).
void addColumn(SchemaGraph& graph, const std::string& table, const std::string& name, GraphAttributes attrs,
               const std::optional<std::string>& database = "shop") {
  // A column's id includes its table, as in "column:shop.orders.user_id", so equal column names in
  // different tables stay apart.
  auto id = GraphID::node(NodeKind::column, database, name, table);
  graph.addNode({id, NodeKind::column, name, database, std::move(attrs)});
  // The edge starts at the id the table has under the same database. The table must therefore be
  // added with the database passed here, or the column hangs on another id.
  graph.addEdge({GraphID::node(NodeKind::table, database, table), id, EdgeKind::hasColumn, 1.0, {}});
}

// Attribute values are texts, and the rules take only the exact lower-case spelling: in the cases
// below "TRUE" counts neither as a key nor as nullable.
const GraphAttributes kKey{{"primaryKey", "true"}, {"nullable", "false"}};
const GraphAttributes kRequired{{"primaryKey", "false"}, {"nullable", "false"}};
const GraphAttributes kOptional{{"primaryKey", "false"}, {"nullable", "true"}};

// Keeps the order of the findings, so tests can check the sequence as well as the contents.
std::vector<std::string> ids(const std::vector<Insight>& insights) {
  std::vector<std::string> found;
  for (const auto& insight : insights) found.push_back(insight.id);
  return found;
}

// A table with a key and a required column: no rule has anything to say about it.
void addSoundTable(SchemaGraph& graph, const std::string& name) {
  addTable(graph, name);
  // The key satisfies the missing-key rule. Neither column is nullable or ends in _id, so the
  // other two column rules stay quiet as well.
  addColumn(graph, name, "id", kKey);
  addColumn(graph, name, "label", kRequired);
}

TEST(SchemaAnalyzer, AnEmptyGraphAndASoundSchemaGiveNothing) {
  EXPECT_TRUE(SchemaAnalyzer::analyze({}).empty());
  SchemaGraph graph;
  addSoundTable(graph, "users");
  addSoundTable(graph, "orders");
  // With a table users present, user_id would be reported as a hidden foreign key. The edge below
  // prevents that because its "column" attribute names this very column. One reference in a single
  // direction is no cycle either.
  addColumn(graph, "orders", "user_id", kRequired);
  graph.addEdge({"table:shop.orders", "table:shop.users", EdgeKind::references, 1.0, {{"column", "user_id"}}});
  EXPECT_TRUE(SchemaAnalyzer::analyze(graph).empty());
}

TEST(SchemaAnalyzer, ReportsACycleWithSortedNamesAndItsFirstId) {
  SchemaGraph graph;
  // b goes in before a, so the sorted "a-b" in the id cannot come from the order of insertion.
  addSoundTable(graph, "b");
  addSoundTable(graph, "a");
  addReference(graph, "a", "b");
  addReference(graph, "b", "a");
  auto insights = SchemaAnalyzer::analyze(graph);
  ASSERT_EQ(insights.size(), 1u);
  const Insight& cycle = insights[0];
  EXPECT_EQ(cycle.id, "schema.cycle.a-b");
  EXPECT_EQ(cycle.severity, Insight::Severity::warning);
  EXPECT_EQ(cycle.category, Insight::Category::schema);
  EXPECT_EQ(cycle.title, "Circular foreign-key dependency");
  EXPECT_EQ(cycle.detail,
            "Tables form a reference cycle: a \u2192 b. Cycles complicate inserts, deletes, and migration ordering.");
  // The component's first id as the graph gives it: the last one visited.
  EXPECT_EQ(cycle.targetNode, "table:shop.b");
  EXPECT_EQ(cycle.targetName, "b");
  EXPECT_EQ(cycle.suggestedSQL, std::nullopt);

  // A table that refers to itself is an ordinary tree structure, not a cycle to report.
  SchemaGraph selfReferencing;
  addSoundTable(selfReferencing, "tree");
  addReference(selfReferencing, "tree", "tree");
  EXPECT_TRUE(SchemaAnalyzer::analyze(selfReferencing).empty());
}

TEST(SchemaAnalyzer, ACycleThroughAnIdWithoutNodeNamesOnlyTheNodes) {
  SchemaGraph graph;
  addSoundTable(graph, "a");
  // An edge may name an id that has no node. The pair a and ghost still forms a cycle of two ids
  // and is reported, but only a has a name to put in the finding's id.
  graph.addEdge({"table:shop.a", "ghost", EdgeKind::references, 1.0, {}});
  graph.addEdge({"ghost", "table:shop.a", EdgeKind::references, 1.0, {}});
  auto insights = SchemaAnalyzer::analyze(graph);
  ASSERT_EQ(insights.size(), 1u);
  EXPECT_EQ(insights[0].id, "schema.cycle.a");
  // targetNode can therefore be an id that graph.node does not find, and targetName is empty in
  // that case. Code that uses a finding has to allow for both.
  EXPECT_EQ(insights[0].targetNode, "ghost");
  EXPECT_EQ(insights[0].targetName, std::nullopt);
}

// A table without column nodes is not reported, since nothing is known about its keys. With
// columns present, one exact "true" for primaryKey is enough to silence the rule, and a missing
// attribute counts as no key.
TEST(SchemaAnalyzer, MissingPrimaryKeyCases) {
  struct Case {
    const char* name;
    std::vector<GraphAttributes> columns;
    bool reported;
  } cases[] = {
      {"no key column", {kRequired, kOptional}, true},
      {"a key column", {kRequired, kKey}, false},
      {"no columns at all", {}, false},
      {"key text in capitals", {{{"primaryKey", "TRUE"}, {"nullable", "false"}}}, true},
      {"no key attribute", {{{"nullable", "false"}}}, true},
  };
  for (const auto& c : cases) {
    SchemaGraph graph;
    addTable(graph, "logs");
    // The counter names the columns c0, c1 and so on; equal names would give equal ids, and so a
    // single column node.
    int n = 0;
    for (const auto& attrs : c.columns) addColumn(graph, "logs", "c" + std::to_string(n++), attrs);
    auto insights = SchemaAnalyzer::analyze(graph);
    auto found = std::find_if(insights.begin(), insights.end(),
                              [](const Insight& i) { return i.id == "schema.missing_pk.logs"; });
    // Has to be an ASSERT: the checks below dereference found, which is the end iterator when
    // nothing was reported.
    ASSERT_EQ(found != insights.end(), c.reported) << c.name;
    if (!c.reported) continue;
    EXPECT_EQ(found->severity, Insight::Severity::warning);
    EXPECT_EQ(found->title, "Table logs has no primary key");
    EXPECT_EQ(found->detail,
              "logs has no primary-key column. A primary key is needed for reliable row identity, replication, and "
              "safe edits.");
    EXPECT_EQ(found->targetNode, "table:shop.logs");
    EXPECT_EQ(found->targetName, "logs");
  }
}

// The rule drops _id from the column and looks for a table named like the rest, then with s, then
// with es: customer_id finds customer before customers, and box_id finds boxes. Letter case in the
// column does not matter for the match. For "_id" nothing is left, and the table "s" must not
// match an empty name plus s.
TEST(SchemaAnalyzer, HiddenForeignKeyCases) {
  struct Case {
    const char* name;
    std::vector<std::string> otherTables;
    std::string column;
    std::optional<std::string> constrainedColumn;  // a references edge from orders with this "column"
    // nullopt means that the rule must stay silent for this case.
    std::optional<std::string> expectedID;
    std::string target = "";
  } cases[] = {
      {"plural table", {"customers"}, "customer_id", std::nullopt, "schema.hidden_fk.orders.customer_id", "customers"},
      {"constrained", {"customers"}, "customer_id", "customer_id", std::nullopt},
      {"constraint spelled differently", {"customers"}, "customer_id", "Customer_ID",
       "schema.hidden_fk.orders.customer_id", "customers"},
      {"capital column", {"customers"}, "Customer_ID", std::nullopt, "schema.hidden_fk.orders.Customer_ID",
       "customers"},
      {"singular table", {"customer"}, "customer_id", std::nullopt, "schema.hidden_fk.orders.customer_id",
       "customer"},
      {"es plural", {"boxes"}, "box_id", std::nullopt, "schema.hidden_fk.orders.box_id", "boxes"},
      {"singular before plural", {"customers", "customer"}, "customer_id", std::nullopt,
       "schema.hidden_fk.orders.customer_id", "customer"},
      {"no such table", {"clients"}, "customer_id", std::nullopt, std::nullopt},
      {"only _id", {"s"}, "_id", std::nullopt, std::nullopt},
      {"not an _id column", {"customers"}, "customer", std::nullopt, std::nullopt},
      {"itself", {}, "order_id", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SchemaGraph graph;
    // Every case has the table orders, so "itself" needs no other table: order_id leads back to
    // orders, the table that holds it, and is not reported.
    addSoundTable(graph, "orders");
    addColumn(graph, "orders", c.column, kRequired);
    for (const auto& table : c.otherTables) addSoundTable(graph, table);
    // The edge counts as a constraint only if its "column" equals the column's name exactly.
    // Customer_ID on the edge does not cover customer_id, so that case is still reported.
    if (c.constrainedColumn)
      graph.addEdge({"table:shop.orders", "table:shop.customers", EdgeKind::references, 1.0,
                     {{"column", *c.constrainedColumn}}});
    auto insights = SchemaAnalyzer::analyze(graph);
    // Leaves this rule's findings only, so the size check below is not affected by the others.
    std::erase_if(insights, [](const Insight& i) { return !i.id.starts_with("schema.hidden_fk."); });
    if (!c.expectedID) {
      EXPECT_TRUE(insights.empty()) << c.name << ": " << (insights.empty() ? "" : insights[0].id);
      continue;
    }
    ASSERT_EQ(insights.size(), 1u) << c.name;
    EXPECT_EQ(insights[0].id, *c.expectedID) << c.name;
    EXPECT_EQ(insights[0].severity, Insight::Severity::info);
    // The title and the id repeat the column as it is spelled in the schema, capitals included,
    // while the detail names the table that was found.
    EXPECT_EQ(insights[0].title, "Possible missing foreign key: orders." + c.column);
    EXPECT_EQ(insights[0].detail, c.column + " looks like it references " + c.target +
                                      ", but no foreign key enforces it. An unconstrained relationship allows "
                                      "orphaned rows.")
        << c.name;
    EXPECT_EQ(insights[0].targetNode, "table:shop.orders");
    EXPECT_EQ(insights[0].targetName, "orders");
  }
}

TEST(SchemaAnalyzer, HiddenForeignKeyNameIndexKeepsTheFirstSortedTable) {
  SchemaGraph graph;
  // Both names match user_id once case is ignored. Users is expected because capitals sort before
  // small letters, and adding users first shows that insertion order does not decide.
  addSoundTable(graph, "users");
  addSoundTable(graph, "Users");
  addSoundTable(graph, "posts");
  addColumn(graph, "posts", "user_id", kRequired);
  auto insights = SchemaAnalyzer::analyze(graph);
  ASSERT_EQ(insights.size(), 1u);
  EXPECT_TRUE(insights[0].detail.starts_with("user_id looks like it references Users,")) << insights[0].detail;

  // A table users whose own user_id points nowhere else is not reported.
  SchemaGraph lone;
  addSoundTable(lone, "users");
  addColumn(lone, "users", "user_id", kRequired);
  EXPECT_TRUE(SchemaAnalyzer::analyze(lone).empty());
}

// One nullable column is not enough for a finding, two are. A column whose nullable attribute is
// missing or is not exactly "true" counts as required, so a single such column silences the rule.
TEST(SchemaAnalyzer, AllNullableCases) {
  struct Case {
    const char* name;
    std::vector<GraphAttributes> columns;
    bool reported;
  } cases[] = {
      {"two nullable", {kOptional, kOptional}, true},
      {"one nullable", {kOptional}, false},
      {"one required", {kOptional, kRequired}, false},
      {"no nullable attribute", {kOptional, {{"primaryKey", "false"}}}, false},
      {"nullable in capitals", {kOptional, {{"primaryKey", "false"}, {"nullable", "TRUE"}}}, false},
  };
  for (const auto& c : cases) {
    SchemaGraph graph;
    addTable(graph, "notes");
    int n = 0;
    for (const auto& attrs : c.columns) addColumn(graph, "notes", "c" + std::to_string(n++), attrs);
    auto insights = SchemaAnalyzer::analyze(graph);
    // None of these columns is a key, so the missing-key rule reports notes as well; the finding
    // has to be picked out by its id.
    auto found = std::find_if(insights.begin(), insights.end(),
                              [](const Insight& i) { return i.id == "schema.all_nullable.notes"; });
    ASSERT_EQ(found != insights.end(), c.reported) << c.name;
    if (!c.reported) continue;
    EXPECT_EQ(found->severity, Insight::Severity::info);
    EXPECT_EQ(found->title, "Table notes has no NOT NULL columns");
    EXPECT_EQ(found->detail,
              "Every column in notes is nullable; required fields left nullable let incomplete rows through.");
  }
}

TEST(SchemaAnalyzer, RulesComeInOrderAndTablesByName) {
  SchemaGraph graph;
  // Added out of order, so the sorted names in the result must come from the analyzer.
  for (const char* name : {"zeta", "Alpha", "beta"}) {
    addTable(graph, name);
    addColumn(graph, name, "a", kOptional);
    addColumn(graph, name, "b", kOptional);
  }
  // beta already has a reference edge to zeta, yet zeta_id is still reported: what counts is the
  // column an edge names, not that the two tables are linked.
  addColumn(graph, "beta", "zeta_id", kOptional);
  addReference(graph, "zeta", "beta");
  addReference(graph, "beta", "zeta");
  // The findings are grouped by rule: cycles, missing keys, hidden foreign keys, then all-nullable
  // tables, with tables sorted by name inside each group.
  EXPECT_EQ(ids(SchemaAnalyzer::analyze(graph)),
            (std::vector<std::string>{"schema.cycle.beta-zeta", "schema.missing_pk.Alpha", "schema.missing_pk.beta",
                                      "schema.missing_pk.zeta", "schema.hidden_fk.beta.zeta_id",
                                      "schema.all_nullable.Alpha", "schema.all_nullable.beta",
                                      "schema.all_nullable.zeta"}));
  // The engine sorts them: warnings first, then by id.
  EXPECT_EQ(ids(InsightEngine::analyze(graph, DriverID::postgres)).front(), "schema.cycle.beta-zeta");
  // The same graph that gives eight findings above gives none for this engine, so the engine
  // decides whether the schema rules run at all.
  EXPECT_TRUE(InsightEngine::analyze(graph, DriverID::mongodb).empty());
}

// The finding's id holds the table name without its database, so it is not unique across
// databases. Code that uses it as a key would merge the two findings.
TEST(SchemaAnalyzer, SameNamedTablesOfTwoDatabasesGiveTheSameId) {
  SchemaGraph graph;
  for (const char* database : {"east", "west"}) {
    addTable(graph, "logs", {}, database);
    // The database goes to both helpers, so each column hangs on its own logs table. Being
    // required, it keeps the all-nullable rule out of the result.
    addColumn(graph, "logs", "line", kRequired, database);
  }
  EXPECT_EQ(ids(SchemaAnalyzer::analyze(graph)),
            (std::vector<std::string>{"schema.missing_pk.logs", "schema.missing_pk.logs"}));
}

}  // namespace
}  // namespace orvel
