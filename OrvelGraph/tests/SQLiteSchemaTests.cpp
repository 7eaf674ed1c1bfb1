// Graphs of a real SQLite schema, built by the schema harvester from the SQLite driver's
// catalogue: node ids, attributes and edges, the store round trip, and the rules on it.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>

#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelGraph/ConventionMemory.h"
#include "OrvelGraph/GraphDiff.h"
#include "OrvelGraph/GraphStore.h"
#include "OrvelGraph/ImpactSimulator.h"
#include "OrvelGraph/InsightEngine.h"
#include "OrvelGraph/SchemaHarvester.h"
#include "OrvelPlatform/Task.h"
#include "TestGraphs.h"
#include "TestSessions.h"

namespace orvel {
namespace {

// The references form a chain, audit to order_items to orders to users, which the impact check
// follows. Of the three indexes only orders_by_date breaks the naming convention;
// IDX_Orders_Status differs from it in letter case alone.
constexpr const char* kSchema = R"(
CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT NOT NULL, nickname TEXT);
CREATE TABLE orders (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id), created_at TEXT,
                     status TEXT);
CREATE TABLE order_items (id INTEGER PRIMARY KEY, order_id INTEGER REFERENCES orders(id), sku TEXT);
CREATE TABLE audit (id INTEGER PRIMARY KEY, item_id INTEGER REFERENCES order_items(id), note TEXT);
CREATE INDEX idx_orders_user_id ON orders(user_id, created_at);
CREATE UNIQUE INDEX IDX_Orders_Status ON orders(status);
CREATE INDEX orders_by_date ON orders(created_at);
CREATE VIEW active_orders AS SELECT * FROM orders WHERE status = 'active';
)";

// Returns void because ASSERT_EQ leaves the enclosing function with a plain return when it fails.
void createDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  int rc = sqlite3_exec(db, kSchema, nullptr, nullptr, &error);
  // Copied before sqlite3_free releases SQLite's buffer; the pointer stays null when the script
  // succeeds. The result code is checked last, so the handle is closed on failure too.
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

class SQLiteSchemaGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    auto path = dir.file("shop.sqlite");
    createDatabase(path);
    // The session and the catalogue end with SetUp. The tests work on the finished graph alone,
    // which therefore must not depend on either of them.
    test::Sessions sessions;
    auto session = sessions.sqlite(path);
    SchemaCatalog catalog(session, nullptr);
    graph = SchemaHarvester::buildGraph(session, catalog, false);
  }

  test::TempDir dir;
  SchemaGraph graph;
};

TEST_F(SQLiteSchemaGraph, HoldsTablesColumnsIndexesAndReferences) {
  // Ids keep the spelling of the declaration, so IDX_Orders_Status is looked up with its capitals.
  for (const char* id : {"table:.users", "table:.orders", "table:.order_items", "table:.audit", "view:.active_orders",
                         "column:.orders.user_id", "index:.orders.idx_orders_user_id", "index:.orders.IDX_Orders_Status"})
    EXPECT_NE(graph.node(id), nullptr) << id;
  const GraphNode* userID = graph.node("column:.orders.user_id");
  ASSERT_NE(userID, nullptr);
  // nullable is "false" because of the NOT NULL in the declaration, and the foreign key does not
  // add an attribute: it is an edge.
  EXPECT_EQ(userID->attrs, (GraphAttributes{{"type", "INTEGER"}, {"nullable", "false"}, {"primaryKey", "false"}}));
  const GraphNode* index = graph.node("index:.orders.idx_orders_user_id");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->attrs, (GraphAttributes{{"unique", "false"}, {"columns", "user_id,created_at"}}));
  EXPECT_EQ(graph.node("index:.orders.IDX_Orders_Status")->attrs.at("unique"), "true");

  using D = SchemaGraph::Direction;
  EXPECT_EQ(graph.neighbors("table:.orders", D::outgoing, std::set{EdgeKind::references}),
            std::vector<std::string>{"table:.users"});
  // The edge runs from the table to the index, so an index finds its table through incoming edges.
  EXPECT_EQ(graph.neighbors("index:.orders.orders_by_date", D::incoming, std::set{EdgeKind::hasIndex}),
            std::vector<std::string>{"table:.orders"});
  // Vectors compare in order, so the columns must come back as declared, not sorted by name.
  auto columns = graph.neighbors("table:.orders", D::outgoing, std::set{EdgeKind::hasColumn});
  EXPECT_EQ(columns, (std::vector<std::string>{"column:.orders.id", "column:.orders.user_id",
                                               "column:.orders.created_at", "column:.orders.status"}));
}

TEST_F(SQLiteSchemaGraph, SurvivesTheStoreFileAndReopening) {
  auto profile = Uuid::random();
  auto path = dir.file("store.sqlite");
  // The writing store is a temporary that ends with this statement, so the load below works from a
  // newly opened store on the same file.
  GraphStore(std::make_shared<OrvelStore>(path)).persist(graph, profile, test::dateAt(1000));
  GraphStore reopened(std::make_shared<OrvelStore>(path));
  auto loaded = reopened.loadGraph(profile);
  EXPECT_EQ(loaded.nodes(), graph.nodes());
  EXPECT_TRUE(graph.diff(loaded).isEmpty());
  EXPECT_EQ(GraphStore::digest(loaded), GraphStore::digest(graph));
  auto snapshots = reopened.snapshots(profile);
  ASSERT_EQ(snapshots.size(), 1u);
  // The graph's counts are unsigned and the snapshot's are compared as signed 64-bit values, hence
  // the casts.
  EXPECT_EQ(snapshots[0].nodeCount, static_cast<std::int64_t>(graph.nodeCount()));
  EXPECT_EQ(snapshots[0].edgeCount, static_cast<std::int64_t>(graph.edgeCount()));
}

TEST_F(SQLiteSchemaGraph, RulesReadTheIntrospectedGraph) {
  auto mismatches = ConventionMemory::namingMismatches(graph, {});
  // The expected name is idx, the table and the indexed column: orders_by_date covers created_at,
  // giving idx_orders_created_at. idx_orders_user_id passes although it has a second column that
  // its name leaves out.
  ASSERT_EQ(mismatches.size(), 1u);
  EXPECT_EQ(mismatches[0].detail,
            "Index orders_by_date on table orders should be named idx_orders_created_at to match the established "
            "convention.");

  auto report = ImpactSimulator::simulate("table:.orders", graph,
                                          {"SELECT * FROM audit", "select sku from order_items", "SELECT 1"});
  // The start table is included, and the effect runs against the direction of the references:
  // order_items refers to orders and audit to order_items, so both are affected, while users,
  // which orders refers to, is not. The names come out sorted.
  EXPECT_EQ(report.affectedTables, (std::vector<std::string>{"audit", "order_items", "orders"}));
  // The first query names audit and the second order_items; SELECT 1 touches none of the affected
  // tables, so two of the three count.
  EXPECT_EQ(report.totalCallCount(), 2);

  // Without statistics the index rules have nothing to report, and every table has a
  // column that is never NULL: an INTEGER PRIMARY KEY is the rowid, which is never NULL
  // though SQLite's table_info does not say so.
  std::vector<std::string> ids;
  for (const auto& insight : InsightEngine::analyze(graph, DriverID::sqlite)) ids.push_back(insight.id);
  // Comparing the list instead of its size makes a failure print the ids that were reported.
  EXPECT_EQ(ids, std::vector<std::string>{});
}

}  // namespace
}  // namespace orvel
