// Impact of dropping or altering a table or index: the blast radius and the workload.
#include <gtest/gtest.h>

#include "OrvelGraph/ImpactSimulator.h"
#include "TestGraphs.h"

namespace orvel {
namespace {

using test::addIndex;
using test::addReference;
using test::addTable;
using Report = ImpactSimulator::Report;

// order_items references orders, audit references order_items; a view derives from orders.
SchemaGraph shop() {
  // Edges point from the dependent to what it depends on, so the tables hit by a change are found
  // by following them backwards. Two chains end in orders: audit through order_items, and
  // recent_copy through the view recent.
  SchemaGraph graph;
  for (const char* name : {"orders", "order_items", "audit", "users"}) addTable(graph, name);
  addReference(graph, "order_items", "orders");
  addReference(graph, "audit", "order_items");
  addReference(graph, "orders", "users");
  graph.addNode({"column:shop.orders.id", NodeKind::column, "id", "shop", {}});
  graph.addEdge({"table:shop.orders", "column:shop.orders.id", EdgeKind::hasColumn, 1.0, {}});
  addIndex(graph, "orders", "idx_orders_id");
  graph.addNode({"view:shop.recent", NodeKind::view, "recent", "shop", {}});
  graph.addEdge({"view:shop.recent", "table:shop.orders", EdgeKind::derivesFrom, 1.0, {}});
  addTable(graph, "recent_copy");
  // The copy reaches orders only through a view, which shows that the walk passes through views
  // although the report lists tables.
  graph.addEdge({"table:shop.recent_copy", "view:shop.recent", EdgeKind::derivesFrom, 1.0, {}});
  return graph;
}

TEST(ImpactSimulator, BlastRadiusFollowsReferencesAndDerivations) {
  auto graph = shop();
  // From users the walk goes back to orders, then to order_items and recent, then to audit and
  // recent_copy, and the names come out sorted. An index stands for its table, while a column or
  // an unknown id affects nothing. A view as the target leaves itself out, unlike a table.
  struct Case {
    std::string id;
    std::vector<std::string> tables;
  } cases[] = {
      {"table:shop.orders", {"audit", "order_items", "orders", "recent_copy"}},
      {"index:shop.orders.idx_orders_id", {"audit", "order_items", "orders", "recent_copy"}},
      {"table:shop.order_items", {"audit", "order_items"}},
      {"table:shop.audit", {"audit"}},
      {"table:shop.users", {"audit", "order_items", "orders", "recent_copy", "users"}},
      {"column:shop.orders.id", {}},
      {"table:shop.missing", {}},
      {"view:shop.recent", {"recent_copy"}},
  };
  std::vector<std::string> workload{"SELECT * FROM audit", "select * from orders", "SELECT * FROM users"};
  for (const auto& c : cases) {
    auto report = ImpactSimulator::simulate(c.id, graph, workload);
    EXPECT_EQ(report.affectedTables, c.tables) << c.id;
    // With no affected tables the whole report is empty, so no statement is counted even though
    // the workload is not.
    if (c.tables.empty()) {
      EXPECT_EQ(report, Report{}) << c.id;
    }
  }
  // Altering an index gives exactly the report of its table, queries and counts included, not just
  // the same table names.
  EXPECT_EQ(ImpactSimulator::simulate("index:shop.orders.idx_orders_id", graph, workload),
            ImpactSimulator::simulate("table:shop.orders", graph, workload));
}

TEST(ImpactSimulator, CountsMatchingStatementsByTheirCollapsedText) {
  SchemaGraph graph;
  addTable(graph, "orders");
  addTable(graph, "users");
  // Statements are grouped after each run of whitespace becomes one space and the ends are
  // trimmed, so " b\torders " joins the two "b orders" for a count of 3. Order is by count, then
  // by text in byte order, which puts "SELECT" before "select". The table name matches in any
  // case, but grouping keeps case. An underscore is part of a word, so orders_archive is no match,
  // while a name inside an SQL comment counts.
  struct Case {
    const char* name;
    std::vector<std::string> workload;
    std::vector<ImpactSimulator::AffectedQuery> queries;
  } cases[] = {
      {"spacing collapses, case stays",
       {"select id from orders", "SELECT  id  FROM  orders\n", "select id from users"},
       {{"SELECT id FROM orders", 1}, {"select id from orders", 1}}},
      {"frequency first",
       {"b orders", "a orders", "b orders", " b\torders ", "x"},
       {{"b orders", 3}, {"a orders", 1}}},
      {"whole words in any quoting or case",
       {"DELETE FROM public.ORDERS", "UPDATE [orders] SET x = 1", "SELECT id FROM orders_archive", "-- orders"},
       {{"-- orders", 1}, {"DELETE FROM public.ORDERS", 1}, {"UPDATE [orders] SET x = 1", 1}}},
      {"blank statements skipped", {"", "   \n\t", "\u2028"}, {}},
      {"line separators split words", {"SELECT\u2028*\u2029FROM\u0085orders"}, {{"SELECT * FROM orders", 1}}},
  };
  for (const auto& c : cases) {
    auto report = ImpactSimulator::simulate("table:shop.orders", graph, c.workload);
    // No edge joins the two tables, so users stays out and statements naming only users are not
    // counted.
    EXPECT_EQ(report.affectedTables, std::vector<std::string>{"orders"}) << c.name;
    EXPECT_EQ(report.affectedQueries, c.queries) << c.name;
  }
}

TEST(ImpactSimulator, StatementNamingTwoAffectedTablesCountsOnce) {
  auto graph = shop();
  // Both orders and order_items are affected and both occur in the first statement. Counting per
  // table instead of per statement would give 2. "SELECT 1" names neither and is left out.
  auto report = ImpactSimulator::simulate("table:shop.orders", graph,
                                          {"SELECT * FROM orders JOIN order_items USING (id)", "SELECT 1"});
  ASSERT_EQ(report.affectedQueries.size(), 1u);
  EXPECT_EQ(report.affectedQueries[0].frequency, 1);
  EXPECT_EQ(report.totalCallCount(), 1);
}

TEST(ImpactSimulator, TableNamesWithPatternCharactersMatchLiterally) {
  SchemaGraph graph;
  addTable(graph, "a.b+c");
  // Read as a regular expression, a.b+c would match aXbbc: the dot takes X and b+ takes bb. Only
  // the quoted literal name may count.
  auto dotted = ImpactSimulator::simulate("table:shop.a.b+c", graph, {"select * from \"a.b+c\"", "select * from aXbbc"});
  EXPECT_EQ(dotted.affectedQueries, (std::vector<ImpactSimulator::AffectedQuery>{{"select * from \"a.b+c\"", 1}}));
}

// A plain word boundary does not work for these names. Between a space and # or $ there is none,
// so #tmp would be missed. If only ASCII letters counted as word characters, one would appear
// between _ and the accented letter, and the last word of commandes_été would wrongly match.
TEST(ImpactSimulator, NamesWithSignsAtTheirEndsAndOtherScriptsMatchAsWholeNames) {
  struct Case {
    const char* table;
    const char* statement;
    bool touched;
  };
  const Case cases[] = {
      {"#tmp", "select * from #tmp where a = 1", true},
      {"$t", "select * from $t", true},
      {"orders$", "select * from orders$ join x", true},
      {"commandes_\u00e9t\u00e9", "select * from commandes_\u00e9t\u00e9", true},
      {"\u00e9t\u00e9", "select * from commandes_\u00e9t\u00e9", false},
      {"users", "select * from users_archive", false},
  };
  for (const auto& c : cases) {
    SchemaGraph graph;
    addTable(graph, c.table);
    // The id is built from the same name as the node, so the simulation finds the table and a
    // count of 0 can only come from the text match.
    auto report = ImpactSimulator::simulate(std::string("table:shop.") + c.table, graph, {c.statement});
    EXPECT_EQ(report.affectedQueries.size(), c.touched ? 1u : 0u) << c.table << " in " << c.statement;
  }
}

}  // namespace
}  // namespace orvel
