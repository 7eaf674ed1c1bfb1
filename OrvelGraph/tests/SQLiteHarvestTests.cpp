// The schema harvester and the statistics harvester on a real SQLite file: the graph
// built from the catalogue, what is stored, and the failure paths.
#include <gtest/gtest.h>

#include "OrvelGraph/GraphDiff.h"
#include "OrvelGraph/SchemaHarvester.h"
#include "OrvelGraph/StatsHarvester.h"
#include "TestGraphs.h"
#include "TestSessions.h"

namespace orvel {
namespace {

using D = SchemaGraph::Direction;

// The table lines has a two-column key and an index over sku and n, so the key flags and the
// joined column list can be checked. The view and the trigger show which catalogue objects become
// nodes: the view does, the trigger does not.
constexpr const char* kSchema = R"(
CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE);
CREATE TABLE orders (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id), total REAL);
CREATE TABLE lines (order_id INTEGER, n INTEGER, sku TEXT, PRIMARY KEY (order_id, n),
                    FOREIGN KEY (order_id) REFERENCES orders(id));
CREATE INDEX idx_lines_sku ON lines(sku, n);
CREATE VIEW big_orders AS SELECT * FROM orders WHERE total > 100;
CREATE TRIGGER touch AFTER INSERT ON orders BEGIN SELECT 1; END;
)";

class SQLiteHarvest : public ::testing::Test {
 protected:
  // Runs before each test on a new fixture object, so no test sees another's file, store or
  // profile.
  void SetUp() override { test::createSQLiteDatabase(path, kSchema); }

  // A session on the file whose requests are counted.
  Session watchedSession(std::set<std::string> failingTables = {}, bool isProduction = false) {
    auto session = sessions.sqlite(path, isProduction);
    // The fixture shares ownership of the recorder with the session, so a test can read the
    // counters or set listingFails after the session has been made. A second call would replace
    // the recorder that the fixture points to.
    connection = std::make_shared<test::RecordingConnection>(session.connection, std::move(failingTables));
    return test::recorded(session, connection);
  }

  // Has to stay ahead of path and store: members are initialised in declaration order, and both of
  // those call dir.file. They are also destroyed in reverse, so the store goes before the
  // directory object.
  test::TempDir dir;
  std::string path = dir.file("shop.sqlite");
  test::Sessions sessions;
  std::shared_ptr<test::RecordingConnection> connection;
  // The store writes to its own file, apart from the database being harvested, so stored graphs
  // never show up as harvested tables.
  GraphStore store{std::make_shared<OrvelStore>(dir.file("store.sqlite"))};
  Uuid profile = Uuid::random();
};

TEST_F(SQLiteHarvest, BuildsTheGraphOfTheCatalogueAndStoresIt) {
  auto session = watchedSession();
  SchemaCatalog catalog(session, nullptr);
  auto graph = SchemaHarvester::harvest(session, catalog, store, profile, test::dateAt(0), false).graph;

  // The part of an id between the colon and the first dot is the database, which is empty for
  // these SQLite objects.
  for (const char* id : {"table:.users", "table:.orders", "table:.lines", "view:.big_orders", "column:.lines.sku",
                         "index:.lines.idx_lines_sku"})
    EXPECT_NE(graph.node(id), nullptr) << id;
  // The column list follows the index definition, (sku, n), not the order in the table, where n
  // comes before sku. Comparing the whole map also makes an unexpected extra attribute fail.
  EXPECT_EQ(graph.node("index:.lines.idx_lines_sku")->attrs, (GraphAttributes{{"unique", "false"}, {"columns", "sku,n"}}));
  EXPECT_EQ(graph.node("column:.orders.user_id")->attrs,
            (GraphAttributes{{"type", "INTEGER"}, {"nullable", "false"}, {"primaryKey", "false"}}));
  // n is the second column of the key (order_id, n), so marking only the first key column would
  // fail here.
  EXPECT_EQ(graph.node("column:.lines.n")->attrs.at("primaryKey"), "true");
  // Without the edge-kind filter the result would also hold the table's columns and its index.
  EXPECT_EQ(graph.neighbors("table:.lines", D::outgoing, std::set{EdgeKind::references}),
            std::vector<std::string>{"table:.orders"});
  // No edge kind is given, so this rules out column edges as well as an edge to orders, the table
  // the view selects from.
  EXPECT_TRUE(graph.neighbors("view:.big_orders", D::outgoing).empty());
  for (const auto& [id, node] : graph.nodes()) {
    EXPECT_NE(node.kind, NodeKind::trigger);
    EXPECT_FALSE(node.attrs.contains("rows")) << id;  // no statistics on SQLite
  }
  // The harvest gets its data through the listing and structure calls, which the recorder counts
  // separately from statements.
  EXPECT_EQ(connection->statements, 0);

  auto stored = store.loadGraph(profile);
  EXPECT_EQ(stored.nodes(), graph.nodes());
  EXPECT_TRUE(graph.diff(stored).isEmpty());
  ASSERT_EQ(store.snapshots(profile).size(), 1u);
  // The digest kept with the snapshot must equal one computed from the graph in memory, so the two
  // can be compared without loading the stored graph.
  EXPECT_EQ(store.snapshots(profile)[0].digest, GraphStore::digest(graph));
}

TEST_F(SQLiteHarvest, ReusesTheCataloguesListAndKeepsTablesWhoseStructureFails) {
  auto session = watchedSession({"orders"});
  SchemaCatalog catalog(session, nullptr);
  // Fills the catalogue's list before the build. The single listing counted below is this one, so
  // buildGraph must have used the list already held.
  catalog.objects(false);
  auto graph = SchemaHarvester::buildGraph(session, catalog, false);
  EXPECT_EQ(connection->listings, 1);
  // users, orders and lines are each tried once; the failing read of orders counts too.
  EXPECT_EQ(connection->structureReads, 3);  // tables only, not the view

  // The node survives because it comes from the object list. What depends on the structure is
  // lost: its columns and its own reference to users.
  ASSERT_NE(graph.node("table:.orders"), nullptr);
  EXPECT_TRUE(graph.neighbors("table:.orders", D::outgoing).empty());
  EXPECT_EQ(graph.node("column:.orders.id"), nullptr);
  // Other tables still reference it.
  EXPECT_EQ(graph.neighbors("table:.orders", D::incoming), std::vector<std::string>{"table:.lines"});
  // A failed read of one table must not end the build for the others.
  EXPECT_NE(graph.node("column:.users.email"), nullptr);
}

TEST_F(SQLiteHarvest, RefusesAProductionSessionUnlessAllowed) {
  auto session = watchedSession({}, /*isProduction=*/true);
  SchemaCatalog catalog(session, nullptr);
  // Written as try and catch because the error's value is compared, not just its type.
  try {
    SchemaHarvester::harvest(session, catalog, store, profile, test::dateAt(0), false);
    ADD_FAILURE() << "a production session was harvested";
  } catch (const SchemaHarvester::HarvestError& error) {
    EXPECT_EQ(error, SchemaHarvester::HarvestError::productionDisabled());
  }
  // The refusal has to come before the first request to the database, so neither counter may have
  // moved.
  EXPECT_EQ(connection->listings, 0);
  EXPECT_EQ(connection->structureReads, 0);
  EXPECT_TRUE(store.snapshots(profile).empty());

  // Same session and catalogue as above; only the last argument, the permission for production,
  // differs.
  auto graph = SchemaHarvester::harvest(session, catalog, store, profile, test::dateAt(0), true).graph;
  EXPECT_NE(graph.node("table:.users"), nullptr);
  EXPECT_EQ(store.snapshots(profile).size(), 1u);
}

TEST_F(SQLiteHarvest, AnUnreadableObjectListReachesTheCallerAndStoresNothing) {
  auto session = watchedSession();
  // Set after the session exists but before the harvest asks for the list, which is when the
  // recorder has to fail.
  connection->listingFails = true;
  SchemaCatalog catalog(session, nullptr);
  // The driver's own error must come through. If it were turned into an empty object list, the
  // harvest would store an empty graph, which is a valid result for a database without tables.
  EXPECT_THROW(SchemaHarvester::harvest(session, catalog, store, profile, test::dateAt(0), false), DriverError);
  EXPECT_TRUE(store.snapshots(profile).empty());
}

TEST_F(SQLiteHarvest, AnEmptyDatabaseIsStoredAsAnEmptyGraph) {
  auto emptyPath = dir.file("empty.sqlite");
  // Setting user_version makes SQLite write a real database file without creating any object in
  // it.
  test::createSQLiteDatabase(emptyPath, "PRAGMA user_version = 1;");
  auto session = sessions.sqlite(emptyPath);
  SchemaCatalog catalog(session, nullptr);
  auto graph = SchemaHarvester::harvest(session, catalog, store, profile, test::dateAt(0), false).graph;
  EXPECT_EQ(graph.nodeCount(), 0u);
  auto snapshots = store.snapshots(profile);
  // Finding nothing still counts as a harvest, so a snapshot with zero nodes is recorded.
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(snapshots[0].nodeCount, 0);
}

TEST_F(SQLiteHarvest, StatisticsLeaveOtherEnginesAlone) {
  auto session = watchedSession();
  SchemaCatalog catalog(session, nullptr);
  auto graph = SchemaHarvester::buildGraph(session, catalog, false);
  for (DriverID driver : {DriverID::sqlite, DriverID::sqlserver, DriverID::dynamodb}) {
    // Each round changes a copy, so session keeps its own driver.
    auto other = session;
    other.config.driver = driver;
    EXPECT_EQ(StatsHarvester::enrich(graph, other).nodes(), graph.nodes());
  }
  EXPECT_EQ(connection->statements, 0);
}

TEST(StatsHarvesterMerge, WritesIntoTheFirstNodeOfThatKindAndName) {
  SchemaGraph graph;
  // Two tables and an index share the name orders, so a match needs the kind as well as the name,
  // and the schema where one is given.
  test::addTable(graph, "orders", {{"rows", "5"}, {"size_bytes", "10"}}, "a");
  test::addTable(graph, "orders", {}, "b");
  test::addIndex(graph, "orders", "orders", {}, "a");
  // A nullopt value leaves what is there, so rows stays "5"; size_bytes goes from "10" to "20";
  // seq_scan, absent before, is added.
  StatsHarvester::merge(graph, NodeKind::table, "orders", {{"rows", std::nullopt}, {"size_bytes", "20"}, {"seq_scan", "3"}});
  EXPECT_EQ(graph.node("table:a.orders")->attrs,
            (GraphAttributes{{"rows", "5"}, {"size_bytes", "20"}, {"seq_scan", "3"}}));
  EXPECT_TRUE(graph.node("table:b.orders")->attrs.empty());
  EXPECT_TRUE(graph.node("index:a.orders.orders")->attrs.empty());
  // With the schema given, the statistics go to that schema's table only.
  StatsHarvester::merge(graph, NodeKind::table, "orders", {{"rows", "7"}}, std::string("b"));
  EXPECT_EQ(graph.node("table:b.orders")->attrs, (GraphAttributes{{"rows", "7"}}));
  EXPECT_EQ(graph.node("table:a.orders")->attrs.at("rows"), "5");
  // No table orders exists in schema c. The merge then writes nothing; it does not fall back to
  // the first table of that name.
  StatsHarvester::merge(graph, NodeKind::table, "orders", {{"rows", "9"}}, std::string("c"));
  EXPECT_EQ(graph.node("table:a.orders")->attrs.at("rows"), "5");
  EXPECT_EQ(graph.node("table:b.orders")->attrs.at("rows"), "7");
  // No view is called orders, and a merge creates no nodes: the two tables, the index and its one
  // edge are all that remain.
  StatsHarvester::merge(graph, NodeKind::view, "orders", {{"rows", "1"}});
  EXPECT_EQ(graph.nodeCount(), 3u);
  EXPECT_EQ(graph.edgeCount(), 1u);
}

}  // namespace
}  // namespace orvel
