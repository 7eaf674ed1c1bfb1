// The harvesters against the PostgreSQL and MariaDB servers of scripts/test-services:
// the statistics and schema harvest, EXPLAIN output read as plans, and runtime health.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <thread>

#include "OrvelGraph/IndexAdvisor.h"
#include "OrvelGraph/PlanHarvester.h"
#include "OrvelGraph/QueryPlanParser.h"
#include "OrvelGraph/RuntimeHealthHarvester.h"
#include "OrvelGraph/SchemaHarvester.h"
#include "OrvelGraph/StatementRows.h"
#include "OrvelGraph/StatsHarvester.h"
#include "TestGraphs.h"
#include "TestSessions.h"

namespace orvel {
namespace {

using Scan = QueryPlan::Scan;

// Polls until `condition` holds; the servers publish statistics a moment after the fact.
bool eventually(const std::function<bool()>& condition) {
  // The steady clock keeps the 20 s limit independent of changes to the system time. The condition
  // runs before the first look at the clock, so it gets at least one try, and one slow call can
  // overrun the limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

bool isWholeNumber(const std::string& text) {
  // An empty text has to be ruled out separately, since find_first_not_of finds nothing wrong in
  // it. A sign or a decimal point fails as well.
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::vector<std::string> metricNames(const std::vector<RuntimeMetric>& metrics) {
  std::vector<std::string> names;
  for (const auto& metric : metrics) names.push_back(metric.name);
  return names;
}

// Repeated ids stay in the list, so a finding reported twice makes a comparison fail.
std::vector<std::string> ids(const std::vector<Insight>& insights) {
  std::vector<std::string> found;
  for (const auto& insight : insights) found.push_back(insight.id);
  return found;
}

// Names written with "@" get the fixture's own tag in its place, so tests running at the
// same time on one server never meet each other's tables.
class TaggedFixture : public ::testing::Test {
 protected:
  // Replaces each "@" in the copy, so SQL passed through here must not need that character itself.
  // With the tag 1a2b3c4d, g_plain@ becomes g_plain_1a2b3c4d. The search goes on from the replaced
  // position and ends because the tag holds only hex digits.
  std::string T(std::string text) const {
    for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at)) text.replace(at, 1, "_" + tag);
    return text;
  }

 private:
  // The first eight hex digits of a random UUID, without its dashes. They are lowercased because
  // PostgreSQL folds unquoted names to lower case, and the tests compare these names with what the
  // server returns. The cast to unsigned char is needed because isxdigit and tolower are undefined
  // for most negative values.
  std::string tag = [] {
    std::string hex;
    for (char c : Uuid::random().string())
      if (std::isxdigit(static_cast<unsigned char>(c)) && hex.size() < 8)
        hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
  }();
};

class PostgresHarvestIntegration : public TaggedFixture {
 protected:
  // g_customers@ comes before g_orders@, whose foreign key refers to it, and the rows go in the
  // same order. g_plain@ has no key and no index, so reading it takes a sequential scan. The
  // harvest test expects to find the three rows of g_orders@ and the unread idx_g_orders_note@ in
  // the node attributes.
  void SetUp() override {
    session = sessions.postgres();
    test::run(session, {T("DROP SCHEMA IF EXISTS graph_harvest@ CASCADE"),
                        T("CREATE SCHEMA graph_harvest@"),
                        T("CREATE TABLE graph_harvest@.g_customers@ (id int PRIMARY KEY, name text NOT NULL)"),
                        T("CREATE TABLE graph_harvest@.g_orders@ (id int PRIMARY KEY, customer_id int NOT NULL "
                        "REFERENCES graph_harvest@.g_customers@(id), note text)"),
                        T("CREATE INDEX idx_g_orders_note@ ON graph_harvest@.g_orders@(note)"),
                        T("CREATE TABLE graph_harvest@.g_plain@ (a int, b int)"),
                        T("INSERT INTO graph_harvest@.g_customers@ VALUES (1, 'a'), (2, 'b')"),
                        T("INSERT INTO graph_harvest@.g_orders@ VALUES (1, 1, 'x'), (2, 1, 'y'), (3, 2, 'z')"),
                        T("INSERT INTO graph_harvest@.g_plain@ VALUES (1, 1), (2, 2)")});
  }
  void TearDown() override {
    if (!session.connection) return;  // the server was never reached: SetUp reported why
    test::run(session, {T("DROP SCHEMA IF EXISTS graph_harvest@ CASCADE")});
  }

  // Reads the primary key of g_orders@ once and g_plain@ sequentially, and waits until the
  // server's statistics show it.
  void scanAndWaitForStatistics() {
    // For a table of three rows the planner may prefer a sequential scan, so that is switched off
    // for the lookup by key and on again for g_plain@. The last call asks the server to publish
    // this session's counters without the usual delay.
    test::run(session, {"SET enable_seqscan = off", T("SELECT * FROM graph_harvest@.g_orders@ WHERE id = 1"),
                        "SET enable_seqscan = on", T("SELECT * FROM graph_harvest@.g_plain@"),
                        "SELECT pg_stat_force_next_flush()"});
    auto probe = sessions.postgres();
    ASSERT_TRUE(eventually([&] {
      auto rows = StatementRows::read(
          T("SELECT relname, n_live_tup, idx_scan, seq_scan FROM pg_stat_user_tables "
            "WHERE relname IN ('g_orders@', 'g_plain@')"),
          probe);
      // Counts one for each table: g_orders@ must show its three live rows and an index scan,
      // g_plain@ a sequential scan. Stopping at the first would leave the other's figures to
      // chance.
      int ready = 0;
      for (const auto& row : rows) {
        if (row.at("relname") == T("g_orders@") && row.at("n_live_tup") == "3" && row.contains("idx_scan") &&
            row.at("idx_scan") != "0")
          ++ready;
        if (row.at("relname") == T("g_plain@") && row.at("seq_scan") != "0") ++ready;
      }
      return ready == 2;
    })) << "the server's statistics never showed the scans";
  }

  test::Sessions sessions;
  Session session;
  // Has to stay above the store: members are built in this order, and the store needs the path;
  // they are destroyed in reverse, so the directory goes last of the two.
  test::TempDir dir;
  GraphStore store{std::make_shared<OrvelStore>(dir.file("store.sqlite"))};
};

TEST_F(PostgresHarvestIntegration, HarvestsTheSchemaWithStatisticsAndStoresIt) {
  // Without this wait the server could still report no index scan, and the checks on idx_scan and
  // on the primary key's unused flag would fail.
  scanAndWaitForStatistics();
  auto connection = std::make_shared<test::RecordingConnection>(session.connection);
  auto watched = test::recorded(session, connection);
  auto history = test::HistoryCounter::install();
  test::HistorySinkReset reset;
  SchemaCatalog catalog(watched, nullptr);
  auto profile = Uuid::random();
  auto graph = SchemaHarvester::harvest(watched, catalog, store, profile, test::dateAt(0), false).graph;

  const GraphNode* orders = graph.node(T("table:graph_harvest@.g_orders@"));
  ASSERT_NE(orders, nullptr);
  // Attributes hold text, so the three inserted rows read as "3".
  EXPECT_EQ(orders->attrs.at("rows"), "3");
  EXPECT_TRUE(isWholeNumber(orders->attrs.at("seq_scan")));
  EXPECT_NE(orders->attrs.at("idx_scan"), "0");
  EXPECT_TRUE(isWholeNumber(orders->attrs.at("size_bytes")));
  EXPECT_NE(orders->attrs.at("size_bytes"), "0");
  // No index at all: the server's NULL count reads as 0.
  EXPECT_EQ(graph.node(T("table:graph_harvest@.g_plain@"))->attrs.at("idx_scan"), "0");
  // Nothing has searched by note, so the count is 0 and the index is marked unused. Comparing the
  // whole map also catches an attribute too many.
  EXPECT_EQ(graph.node(T("index:graph_harvest@.g_orders@.idx_g_orders_note@"))->attrs,
            (GraphAttributes{{"unique", "false"}, {"columns", "note"}, {"idx_scan", "0"}, {"unused", "true"}}));
  // The lookup by id in scanAndWaitForStatistics went through this index.
  EXPECT_EQ(graph.node(T("index:graph_harvest@.g_orders@.g_orders@_pkey"))->attrs.at("unused"), "false");
  EXPECT_EQ(graph.node(T("column:graph_harvest@.g_orders@.customer_id"))->attrs,
            (GraphAttributes{{"type", "integer"}, {"nullable", "false"}, {"primaryKey", "false"}}));
  EXPECT_EQ(graph.neighbors(T("table:graph_harvest@.g_orders@"), SchemaGraph::Direction::outgoing,
                            std::set{EdgeKind::references}),
            std::vector<std::string>{T("table:graph_harvest@.g_customers@")});

  // The monitoring statements ran as written: no row limit, no history.
  EXPECT_EQ(connection->sent(), (std::vector<std::string>{StatsHarvester::postgresTableStatistics,
                                                          StatsHarvester::postgresIndexStatistics}));
  EXPECT_TRUE(history->statements().empty());
  EXPECT_EQ(store.loadGraph(profile).nodes(), graph.nodes());

  // The unused index rule reads what the harvest wrote (the database may hold others).
  auto insights = IndexAdvisor::analyze(graph, DriverID::postgres);
  auto unused = std::find_if(insights.begin(), insights.end(), [&](const Insight& insight) {
    return insight.id == T("index.unused.idx_g_orders_note@");
  });
  ASSERT_NE(unused, insights.end());
  // Named with its schema: the harvested schema is not on the search path.
  EXPECT_EQ(unused->suggestedSQL, T("DROP INDEX \"graph_harvest@\".\"idx_g_orders_note@\";"));
}

TEST_F(PostgresHarvestIntegration, StatisticsReplaceOldValuesAndSkipTablesWithoutNodes) {
  SchemaGraph graph;
  // The schema goes in the place of the database, as in the ids of the harvested nodes. Only
  // g_orders@ has a node here, though the server holds statistics for the other tables too.
  test::addTable(graph, T("g_orders@"), {{"rows", "999"}, {"comment", "kept"}}, T("graph_harvest@"));
  auto enriched = StatsHarvester::enrich(graph, session);
  EXPECT_EQ(enriched.nodeCount(), 1u);
  const auto& attrs = enriched.node(T("table:graph_harvest@.g_orders@"))->attrs;
  // The exact count is left open because this test does not wait for the statistics to be
  // published.
  EXPECT_NE(attrs.at("rows"), "999");
  EXPECT_EQ(attrs.at("comment"), "kept");
  EXPECT_TRUE(attrs.contains("size_bytes"));
}

TEST_F(PostgresHarvestIntegration, AFailingTableStatementStillLeavesTheIndexStatistics) {
  auto connection = std::make_shared<test::RecordingConnection>(session.connection);
  connection->failingStatements = {"pg_stat_user_tables"};
  auto watched = test::recorded(session, connection);
  SchemaCatalog catalog(watched, nullptr);
  auto graph = StatsHarvester::enrich(SchemaHarvester::buildGraph(watched, catalog, false), watched);
  EXPECT_FALSE(graph.node(T("table:graph_harvest@.g_orders@"))->attrs.contains("rows"));
  // The index counts arrive although the tables got none. No wait is needed, since an index that
  // was never read stays at 0 scans.
  EXPECT_EQ(graph.node(T("index:graph_harvest@.g_orders@.idx_g_orders_note@"))->attrs.at("unused"), "true");
}

TEST_F(PostgresHarvestIntegration, ExplainOutputReadsAsPlans) {
  auto plain = QueryPlanParser::parse(
      StatementRows::read(T("EXPLAIN SELECT * FROM graph_harvest@.g_plain@ WHERE a = 1"), session), DriverID::postgres);
  ASSERT_EQ(plain.scans.size(), 1u);
  EXPECT_EQ(plain.scans[0].table, T("g_plain@"));
  EXPECT_FALSE(plain.scans[0].usesIndex);
  // SetUp runs no ANALYZE in this fixture, so the estimate is a guess by the planner and only its
  // presence is checked.
  EXPECT_TRUE(plain.scans[0].estimatedRows.has_value());

  // Aggregate, then the scan as a child line.
  auto counted = QueryPlanParser::parse(
      StatementRows::read(T("EXPLAIN SELECT count(*) FROM graph_harvest@.g_plain@"), session), DriverID::postgres);
  ASSERT_EQ(counted.fullScans().size(), 1u);
  EXPECT_EQ(counted.fullScans()[0].table, T("g_plain@"));

  // Makes the planner take the primary key even for three rows. The setting belongs to the
  // session, so it is put back right after the plan is read, before a failing assertion can leave
  // the test.
  test::run(session, {"SET enable_seqscan = off"});
  auto keyed = QueryPlanParser::parse(
      StatementRows::read(T("EXPLAIN SELECT * FROM graph_harvest@.g_orders@ WHERE id = 1"), session), DriverID::postgres);
  test::run(session, {"SET enable_seqscan = on"});
  ASSERT_EQ(keyed.scans.size(), 1u);
  EXPECT_EQ(keyed.scans[0].table, T("g_orders@"));
  EXPECT_TRUE(keyed.scans[0].usesIndex);
  // Equality on a unique key matches at most one row, so this estimate does not depend on
  // statistics.
  EXPECT_EQ(keyed.scans[0].estimatedRows, 1);
}

TEST_F(PostgresHarvestIntegration, PlanHarvesterReportsTheFullScansOfRecentSelects) {
  auto connection = std::make_shared<test::RecordingConnection>(session.connection);
  auto watched = test::recorded(session, connection);
  // Five statements, three of them explained: the filtered read, the count and the query on a
  // missing table. The one on the missing table fails on the server without stopping the analysis
  // or adding a finding. The query on pg_stat_activity and the DELETE are not sent to EXPLAIN.
  auto insights = PlanHarvester::analyze({T("SELECT * FROM graph_harvest@.g_plain@ WHERE a = 1"),
                                          T("select count(*) from graph_harvest@.g_plain@"),
                                          T("SELECT * FROM graph_harvest@.no_such_table@"),
                                          "SELECT * FROM pg_stat_activity",
                                          T("DELETE FROM graph_harvest@.g_plain@")},
                                         watched, PlanHarvester::workspaceLimit);
  EXPECT_EQ(ids(insights), std::vector<std::string>{T("query.full_scan.g_plain@")});
  ASSERT_FALSE(insights.empty());
  // The count reads every row, which no index would change: only the filtered read counts.
  EXPECT_TRUE(insights[0].detail.starts_with(T("1 recent query read all of g_plain@"))) << insights[0].detail;
  // Each plan in the engine's read-only mode, after the read of the catalogue that vouches
  // for what they reach; each proof checks the definitions' fingerprint first (and reads
  // the catalogue again where another client changed a definition meanwhile).
  const std::vector<std::string> explained{T("EXPLAIN SELECT * FROM graph_harvest@.g_plain@ WHERE a = 1"),
                                           T("EXPLAIN select count(*) from graph_harvest@.g_plain@"),
                                           T("EXPLAIN SELECT * FROM graph_harvest@.no_such_table@")};
  EXPECT_EQ(connection->sentReadOnly(), explained);
  auto sent = connection->sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_NE(sent.front().find("pg_catalog.pg_get_viewdef"), std::string::npos) << sent.front();
  std::vector<std::string> others;
  // Takes out the catalogue reads and fingerprint checks, whose number can vary, so that what is
  // left must be exactly the three plans in order.
  for (const auto& sql : sent)
    if (sql.find("pg_catalog.pg_get_viewdef") == std::string::npos && !sql.starts_with("SELECT 'fingerprint'"))
      others.push_back(sql);
  EXPECT_EQ(others, explained);
}

TEST_F(PostgresHarvestIntegration, RuntimeHealthReadsTheServersFigures) {
  auto connection = std::make_shared<test::RecordingConnection>(session.connection);
  auto watched = test::recorded(session, connection);
  auto metrics = RuntimeHealthHarvester::harvest(watched);
  ASSERT_EQ(metricNames(metrics),
            (std::vector<std::string>{"cache_hit_ratio", "connection_count", "max_connections", "dead_tuple_count"}));
  EXPECT_GT(metrics[0].value, 0.0);
  // The ratio is a fraction, not a percentage.
  EXPECT_LE(metrics[0].value, 1.0);
  // The session that asks is itself a connection, so the count cannot be 0.
  EXPECT_GE(metrics[1].value, 1.0);
  // Goes through the plain session, not the recorded one, so it does not show up in the list of
  // sent statements compared below.
  auto limit = StatementRows::read("SELECT current_setting('max_connections') AS m", session);
  ASSERT_EQ(limit.size(), 1u);
  EXPECT_EQ(metrics[2].value, std::stod(limit[0].at("m")));
  EXPECT_GE(metrics[3].value, 0.0);
  EXPECT_EQ(connection->sent(), (std::vector<std::string>{RuntimeHealthHarvester::postgresCacheStatement,
                                                          RuntimeHealthHarvester::postgresConnectionStatement,
                                                          RuntimeHealthHarvester::postgresDeadTupleStatement}));

  // When the first statement fails, the others still come.
  auto failing = std::make_shared<test::RecordingConnection>(session.connection);
  // The cache ratio is the only metric lost with this statement.
  failing->failingStatements = {"pg_stat_database"};
  EXPECT_EQ(metricNames(RuntimeHealthHarvester::harvest(test::recorded(session, failing))),
            (std::vector<std::string>{"connection_count", "max_connections", "dead_tuple_count"}));
}

class MySQLHarvestIntegration : public TaggedFixture {
 protected:
  void SetUp() override {
    session = sessions.mysql();
    // These tables live in the session's own database, so the tag in their names is all that keeps
    // parallel runs apart. g_orders@ is listed before g_customers@, which its foreign key refers
    // to. ANALYZE TABLE comes last because InnoDB's row counts are estimates, and the tests expect
    // 3 rows in one table and an estimate of 2 for another.
    test::run(session, {T("DROP TABLE IF EXISTS g_orders@, g_customers@, g_plain@"),
                        T("CREATE TABLE g_customers@ (id INT PRIMARY KEY, name VARCHAR(20) NOT NULL) ENGINE=InnoDB"),
                        T("CREATE TABLE g_orders@ (id INT PRIMARY KEY, customer_id INT NOT NULL, note VARCHAR(20), "
                        "INDEX idx_g_orders_note@ (note), FOREIGN KEY (customer_id) REFERENCES g_customers@(id)) "
                        "ENGINE=InnoDB"),
                        T("CREATE TABLE g_plain@ (a INT, b INT) ENGINE=InnoDB"),
                        T("INSERT INTO g_customers@ VALUES (1, 'a'), (2, 'b')"),
                        T("INSERT INTO g_orders@ VALUES (1, 1, 'x'), (2, 1, 'y'), (3, 2, 'z')"),
                        T("INSERT INTO g_plain@ VALUES (1, 1), (2, 2)"),
                        T("ANALYZE TABLE g_customers@, g_orders@, g_plain@")});
  }
  void TearDown() override {
    if (!session.connection) return;  // the server was never reached: SetUp reported why
    test::run(session, {T("DROP TABLE IF EXISTS g_orders@, g_customers@, g_plain@")});
  }

  test::Sessions sessions;
  Session session;
  test::TempDir dir;
  GraphStore store{std::make_shared<OrvelStore>(dir.file("store.sqlite"))};
};

TEST_F(MySQLHarvestIntegration, HarvestsTheSchemaWithTableStatistics) {
  auto connection = std::make_shared<test::RecordingConnection>(session.connection);
  auto watched = test::recorded(session, connection);
  auto history = test::HistoryCounter::install();
  test::HistorySinkReset reset;
  SchemaCatalog catalog(watched, nullptr);
  auto graph = SchemaHarvester::harvest(watched, catalog, store, Uuid::random(), test::dateAt(0), false).graph;

  // Node ids hold the configured database here, where the PostgreSQL ids hold the schema. The
  // configuration must name one, since the optional is dereferenced.
  std::string database = *session.config.database;
  const GraphNode* orders = graph.node("table:" + database + T(".g_orders@"));
  ASSERT_NE(orders, nullptr);
  EXPECT_EQ(orders->attrs.at("rows"), "3");
  EXPECT_TRUE(isWholeNumber(orders->attrs.at("size_bytes")));
  // The statistics read here carry no scan counts, so the index below has no unused mark either.
  EXPECT_FALSE(orders->attrs.contains("seq_scan"));
  EXPECT_FALSE(orders->attrs.contains("idx_scan"));
  EXPECT_EQ(graph.node("index:" + database + T(".g_orders@.idx_g_orders_note@"))->attrs,
            (GraphAttributes{{"unique", "false"}, {"columns", "note"}}));
  EXPECT_EQ(graph.neighbors("table:" + database + T(".g_orders@"), SchemaGraph::Direction::outgoing,
                            std::set{EdgeKind::references}),
            std::vector<std::string>{"table:" + database + T(".g_customers@")});
  EXPECT_EQ(connection->sent(), std::vector<std::string>{StatsHarvester::mysqlTableStatistics});
  EXPECT_TRUE(history->statements().empty());
}

TEST_F(MySQLHarvestIntegration, ExplainOutputReadsAsPlansAndFullScansAreReported) {
  auto plain = QueryPlanParser::parse(StatementRows::read(T("EXPLAIN SELECT * FROM g_plain@ WHERE a = 1"), session),
                                      DriverID::mysql);
  ASSERT_EQ(plain.scans.size(), 1u);
  EXPECT_EQ(plain.scans[0].table, T("g_plain@"));
  EXPECT_FALSE(plain.scans[0].usesIndex);
  // The two inserted rows, known to the server through the ANALYZE TABLE in SetUp.
  EXPECT_EQ(plain.scans[0].estimatedRows, 2);

  auto keyed = QueryPlanParser::parse(StatementRows::read(T("EXPLAIN SELECT * FROM g_orders@ WHERE id = 1"), session),
                                      DriverID::mysql);
  ASSERT_EQ(keyed.scans.size(), 1u);
  EXPECT_TRUE(keyed.scans[0].usesIndex);

  // The second query goes through the primary key and the third cannot be explained, so only the
  // first yields a finding.
  auto insights = PlanHarvester::analyze(
      {T("SELECT * FROM g_plain@ WHERE a = 1"), T("SELECT * FROM g_orders@ WHERE id = 1"), T("SELECT * FROM missing_table@")},
      session, PlanHarvester::workspaceLimit);
  EXPECT_EQ(ids(insights), std::vector<std::string>{T("query.full_scan.g_plain@")});
}

TEST_F(MySQLHarvestIntegration, RuntimeHealthReadsTheStatusVariables) {
  auto metrics = RuntimeHealthHarvester::harvest(session);
  ASSERT_EQ(metricNames(metrics), (std::vector<std::string>{"connection_count", "cache_hit_ratio"}));
  EXPECT_GE(metrics[0].value, 1.0);
  EXPECT_GT(metrics[1].value, 0.0);
  EXPECT_LE(metrics[1].value, 1.0);

  auto failing = std::make_shared<test::RecordingConnection>(session.connection);
  // Both metrics depend on this kind of statement, so its failure leaves an empty result and no
  // exception.
  failing->failingStatements = {"SHOW GLOBAL STATUS"};
  EXPECT_TRUE(RuntimeHealthHarvester::harvest(test::recorded(session, failing)).empty());
}

}  // namespace
}  // namespace orvel
