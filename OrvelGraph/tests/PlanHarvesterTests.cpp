// Choosing the statements to explain, the full-scan rule, and the plan harvester on a
// real SQLite file.
#include <gtest/gtest.h>

#include "OrvelGraph/PlanHarvester.h"
#include "OrvelGraph/QueryPlanAnalyzer.h"
#include "OrvelGraph/QueryPlanParser.h"
#include "OrvelGraph/SchemaGraphBuilder.h"
#include "TestGraphs.h"
#include "TestSessions.h"

namespace orvel {
namespace {

using Scan = QueryPlan::Scan;

TEST(PlanHarvesterCandidates, KeepsSelectsOutsideTheCataloguesOncePerNormalisedText) {
  // The first three differ in case and whitespace alone and count as one statement. The WITH query
  // is left out although it reads, as are the writes, the EXPLAIN and the catalogue queries,
  // whatever their letter case.
  std::vector<std::string> statements{
      "  SELECT *\nFROM orders  ",
      "select * from orders",
      "SELECT  *  FROM\tORDERS",
      "WITH x AS (SELECT 1) SELECT * FROM x",
      "UPDATE orders SET a = 1",
      "INSERT INTO orders VALUES (1)",
      "EXPLAIN SELECT * FROM orders",
      "SELECT * FROM pg_stat_activity",
      "select * from information_schema.tables",
      "SELECT * FROM PG_CATALOG.pg_class",
      "SELECT name FROM sqlite_master",
      "\n\tselect id from users",
      "",
      // Several statements, or a SELECT that writes, are never explained.
      "select 1; delete from orders",
      "SELECT * INTO copy FROM orders",
  };
  // The first spelling of a duplicate is the one kept. Its ends are trimmed, but the line break
  // inside and the letter case stay, so normalised text serves for comparison and is not what gets
  // explained.
  EXPECT_EQ(PlanHarvester::candidates(statements, 30),
            (std::vector<std::string>{"SELECT *\nFROM orders", "select id from users"}));
}

// The window's own statements (its user and process lists) read catalogues the user
// never asked about: a full scan of them is no advice for the user's schema.
TEST(PlanHarvesterCandidates, LeavesOutTheApplicationsOwnCatalogueStatements) {
  // shop_pg_items has "pg_" in the middle of its name and must stay: a catalogue is not recognised
  // by that text just anywhere. session_list looks like a user's table and drops out because the
  // call below names its statement.
  std::vector<std::string> statements{
      "SELECT rolname, rolsuper FROM pg_authid ORDER BY rolname",
      "SELECT usename FROM pg_catalog.pg_user",
      "SELECT user, host FROM mysql.user",
      "SELECT * FROM performance_schema.threads",
      "SELECT name FROM sys.server_principals",
      "SELECT name FROM sqlite_schema",
      "SELECT pid, state FROM session_list",
      "SELECT * FROM shop_pg_items",
      "select * from users",
  };
  // The excluded text has two spaces and a line break where the history has single spaces, so
  // exclusions too are matched on normalised text.
  EXPECT_EQ(PlanHarvester::candidates(statements, 30, {"SELECT pid,  state\nFROM session_list"}),
            (std::vector<std::string>{"SELECT * FROM shop_pg_items", "select * from users"}));
}

// A history text is read as its engine reads it: "--x" is no comment on MariaDB, whose
// # is one, so what is one read statement depends on the engine.
TEST(PlanHarvesterCandidates, ReadsEachStatementAsItsEngineDoes) {
  const std::vector<std::string> statements{"select a from t --x; drop table t", "select a from t # x; drop table t",
                                            "select [a;b] from t"};
  // MySQL needs whitespace after "--", so "--x" is no comment and the first text holds two
  // statements. "#" does start a comment, which hides the drop in the second. Square brackets
  // quote nothing there, so the third splits at its semicolon.
  EXPECT_EQ(PlanHarvester::candidates(statements, 30, {}, DriverID::mysql),
            (std::vector<std::string>{"select a from t # x; drop table t"}));
  // For SQLite the first two swap places: "--" starts a comment without a space and "#" does not.
  // Square brackets quote a name, so the semicolon in [a;b] belongs to the column name and the
  // third text is one statement.
  EXPECT_EQ(PlanHarvester::candidates(statements, 30, {}, DriverID::sqlite),
            (std::vector<std::string>{"select a from t --x; drop table t", "select [a;b] from t"}));
}

TEST(PlanHarvesterCandidates, StopsAtTheLimit) {
  std::vector<std::string> statements;
  // Forty statements that differ in a literal alone; they count as distinct, so normalising must
  // leave literals in place.
  for (int i = 0; i < 40; ++i) statements.push_back("SELECT " + std::to_string(i));
  auto chosen = PlanHarvester::candidates(statements, 30);
  // An assertion that ends the test, because front() and back() on an empty vector are undefined.
  ASSERT_EQ(chosen.size(), 30u);
  // The limit keeps the start of the input: 0 to 29 of 0 to 39.
  EXPECT_EQ(chosen.front(), "SELECT 0");
  EXPECT_EQ(chosen.back(), "SELECT 29");
}

// Pairs a statement with a hand-written plan, so the rule is tested without a database. A scan
// lists the table, whether an index is used, and the estimated rows.
AnalyzedQuery query(std::string sql, std::vector<Scan> scans) { return {std::move(sql), {std::move(scans)}}; }

TEST(QueryPlanAnalyzer, OneWarningPerTableCountingEachQueryOnce) {
  // The self-join scans orders twice but is one query, so orders counts 2 and not 3. users is read
  // through an index in the second query and in full in the third, so it counts 1.
  auto insights = QueryPlanAnalyzer::analyze({
      query("SELECT * FROM orders o JOIN orders p ON o.id = p.parent", {{"orders", false, 10}, {"orders", false, 10}}),
      query("SELECT * FROM orders WHERE note = 'x'", {{"orders", false, 10}, {"users", true, 1}}),
      query("SELECT * FROM users ORDER BY name", {{"users", false, 5}}),
      query("SELECT kind FROM Zones GROUP BY kind", {{"Zones", false, std::nullopt}}),
  });
  ASSERT_EQ(insights.size(), 3u);
  EXPECT_EQ(insights[0].id, "query.full_scan.Zones");  // capitals first
  EXPECT_EQ(insights[1].id, "query.full_scan.orders");
  EXPECT_EQ(insights[2].id, "query.full_scan.users");
  const Insight& orders = insights[1];
  EXPECT_EQ(orders.severity, Insight::Severity::warning);
  EXPECT_EQ(orders.category, Insight::Category::query);
  EXPECT_EQ(orders.title, "Full table scan on orders");
  // The example is the first query that read the table in full, here the self-join.
  EXPECT_EQ(orders.detail,
            "2 recent queries read all of orders without using an index (per EXPLAIN). Add an index on the WHERE/JOIN "
            "columns, then re-run EXPLAIN to confirm the plan switches to an index scan. Example: SELECT * FROM orders "
            "o JOIN orders p ON o.id = p.parent");
  // A plan gives a table name but no graph node, so the finding names its target by text. No SQL
  // is suggested, though the text advises adding an index.
  EXPECT_EQ(orders.targetNode, std::nullopt);
  EXPECT_EQ(orders.targetName, "orders");
  EXPECT_EQ(orders.suggestedSQL, std::nullopt);
  // One query takes the singular, "query" and not "queries".
  EXPECT_TRUE(insights[2].detail.starts_with("1 recent query read all of users "));
  EXPECT_TRUE(QueryPlanAnalyzer::analyze({query("SELECT 1", {{"users", true, 1}})}).empty());
}

// A scan the planner chose although an index leads the filtered column (a small table)
// gets no advice to add that index.
TEST(QueryPlanAnalyzer, NoAdviceForAColumnAnIndexAlreadyLeads) {
  TableDetail detail;
  // The last flag marks id as the primary key. No index is listed for it, so the case filtering on
  // "id" shows that a primary key counts as an index leading its column.
  detail.ref = {std::nullopt, "users"};
  detail.columns = {{"id", "INTEGER", false, std::nullopt, true}, {"email", "TEXT", true, std::nullopt, false},
                    {"name", "TEXT", true, std::nullopt, false}};
  // In an index on (email, name) the leading column is email. A filter on name alone cannot seek
  // in it, so name counts as not covered.
  detail.indexes = {{"users_email_name", false, {"email", "name"}}};
  auto graph = SchemaGraphBuilder::build({SchemaObject{SchemaObjectKind::table, "users", std::nullopt}},
                                         {{detail.ref, detail}});
  struct Case {
    std::string sql;
    bool advised;
  };
  // One filtered column without an index is enough for advice: "id = 1 OR name LIKE 'x%'" is
  // advised because of name, while email and id together are not, since an index leads both.
  const Case cases[] = {
      {"SELECT * FROM users WHERE \"id\" = 1", false},
      {"SELECT * FROM users u WHERE u.email = 'a' AND id IN (1, 2)", false},
      {"SELECT * FROM users WHERE name = 'x'", true},        // the index leads with email
      {"SELECT * FROM users WHERE id = 1 OR name LIKE 'x%'", true},
      {"SELECT * FROM users ORDER BY name", true},            // nothing filtered
  };
  for (const auto& c : cases) {
    auto insights = QueryPlanAnalyzer::analyze({query(c.sql, {{"users", false, 3}})}, &graph);
    EXPECT_EQ(insights.size(), c.advised ? 1u : 0u) << c.sql;
    // Without the graph nothing is known of the indexes: every full scan is reported.
    EXPECT_EQ(QueryPlanAnalyzer::analyze({query(c.sql, {{"users", false, 3}})}).size(), 1u) << c.sql;
  }
  // Qualifiers and quotes are removed: a.b gives b, [c] gives c, `d` gives d, and NOT IN still
  // counts for e. The comparison 'f' = g starts with a string literal and adds nothing, and h
  // belongs to ORDER BY, outside the filter.
  EXPECT_EQ(QueryPlanAnalyzer::filteredColumns("SELECT * FROM t WHERE a.b = 1 AND [c] > 2 AND `d` IS NULL AND e NOT IN (1) "
                                               "AND 'f' = g ORDER BY h"),
            (std::set<std::string>{"b", "c", "d", "e"}));
}

// A query that reads every row (no filter, join, order or grouping) is served by no index,
// whatever the graph knows; one that filters on a column no index leads still is.
TEST(QueryPlanAnalyzer, NoAdviceForAQueryThatReadsEveryRow) {
  TableDetail detail;
  detail.ref = {std::nullopt, "t"};
  // id is the primary key and a has no index, so a filter on a remains worth advice with the graph
  // too.
  detail.columns = {{"id", "INTEGER", false, std::nullopt, true}, {"a", "TEXT", true, std::nullopt, false}};
  auto graph = SchemaGraphBuilder::build({SchemaObject{SchemaObjectKind::table, "t", std::nullopt}},
                                         {{detail.ref, detail}});
  struct Case {
    std::string sql;
    bool advised;
  };
  const Case cases[] = {
      {"SELECT count(*) FROM t", false},
      {"select COUNT(*) from t;", false},
      {"SELECT * FROM t", false},
      {"SELECT a, 'where' AS \"join\" FROM t -- order by a", false},  // only words of the statement count
      {"SELECT count(*) FROM t WHERE a = 'x'", true},
      {"SELECT count(*) FROM t\nwhere a LIKE 'x%'", true},
      {"SELECT count(*) FROM t JOIN u ON u.id = t.id", true},
      {"SELECT * FROM t ORDER BY a", true},
      {"SELECT a, count(*) FROM t GROUP BY a", true},
  };
  for (const auto& c : cases) {
    // Looks at the SQL text alone. A match on bare words would be misled by the fourth case, whose
    // where, join and order by sit in a literal, a quoted alias and a comment.
    EXPECT_EQ(QueryPlanAnalyzer::mayUseAnIndex(c.sql), c.advised) << c.sql;
    // The list type is spelled out because nullptr and &graph have different types, from which a
    // plain braced list cannot be deduced. The expected result is the same with and without the
    // graph.
    for (const SchemaGraph* known : std::initializer_list<const SchemaGraph*>{nullptr, &graph})
      EXPECT_EQ(QueryPlanAnalyzer::analyze({query(c.sql, {{"t", false, 2000}})}, known).size(), c.advised ? 1u : 0u)
          << c.sql << (known ? " with the graph" : "");
  }
}

TEST(QueryPlanAnalyzer, ExcerptsAreOneLineAndCutAtTheLimit) {
  // A run of line breaks becomes one space while existing spaces stay: two breaks and two spaces
  // before WHERE leave three spaces. U+2028 counts as a line break. The ellipsis comes on top of
  // the limit, so 121 characters become 120 and the ellipsis.
  struct Case {
    std::string sql;
    std::string expected;
  } cases[] = {
      {"SELECT *\r\nFROM orders\n\n  WHERE a = 1\u2028LIMIT 1", "SELECT * FROM orders   WHERE a = 1 LIMIT 1"},
      {"  \tSELECT 1\t ", "SELECT 1"},
      {std::string(120, 'x'), std::string(120, 'x')},
      {std::string(121, 'x'), std::string(120, 'x') + "\u2026"},
      // Characters as shown: an accent with its letter counts once.
      {std::string(119, 'x') + "e\u0301z", std::string(119, 'x') + "e\u0301\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(QueryPlanAnalyzer::excerpt(c.sql, 120), c.expected) << c.sql;
}

class SQLitePlanHarvest : public ::testing::Test {
 protected:
  void SetUp() override {
    // email has an index, while note and user_id have none, so a filter on note can be answered
    // only by reading all of orders.
    test::createSQLiteDatabase(path,
                               "CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT);"
                               "CREATE INDEX idx_users_email ON users(email);"
                               "CREATE TABLE orders (id INTEGER PRIMARY KEY, user_id INTEGER, note TEXT);");
  }

  // Must stay above path: members are initialised in the order they are declared, and path calls
  // dir.file().
  test::TempDir dir;
  std::string path = dir.file("plans.sqlite");
};

TEST_F(SQLitePlanHarvest, ExplainsTheCandidatesAndReportsFullScans) {
  test::Sessions sessions;
  auto session = sessions.sqlite(path);
  auto history = test::HistoryCounter::install();
  test::HistorySinkReset reset;
  // The note filter and the join both scan orders, which gives the count of 2. The email and id
  // lookups on users go through an index or the key. The statement on a missing table cannot be
  // explained, and it must not stop the others or surface as an error.
  auto insights = PlanHarvester::analyze({"SELECT * FROM orders WHERE note = 'a'",
                                          "SELECT orders.id FROM orders JOIN users ON users.id = orders.user_id",
                                          "SELECT * FROM users WHERE email = 'x'",
                                          "SELECT count(*) FROM orders",  // reads every row: no index helps
                                          "SELECT 1",
                                          "SELECT * FROM no_such_table",
                                          "SELECT * FROM users WHERE id = 3"},
                                         session, 30);
  // Ends the test on a wrong count, before insights[0] is read.
  ASSERT_EQ(insights.size(), 1u);
  EXPECT_EQ(insights[0].id, "query.full_scan.orders");
  EXPECT_TRUE(insights[0].detail.starts_with("2 recent queries read all of orders")) << insights[0].detail;
  EXPECT_TRUE(insights[0].detail.ends_with("Example: SELECT * FROM orders WHERE note = 'a'"));
  // The explain statements ran on the same session, yet none may show up in the query history.
  EXPECT_TRUE(history->statements().empty());
}

TEST_F(SQLitePlanHarvest, ExplainRowsOfSQLiteReadAsPlans) {
  test::Sessions sessions;
  auto session = sessions.sqlite(path);
  // The rows as the harvester reads them: id, parent, notused, detail.
  auto rows = StatementRows::read("EXPLAIN QUERY PLAN SELECT * FROM users WHERE email = 'x'", session);
  ASSERT_EQ(rows.size(), 1u);
  // The index covers SELECT * here: the table has just email and id, and an SQLite index entry
  // also stores the rowid, which an INTEGER PRIMARY KEY is. A further column in the table would
  // change this text.
  EXPECT_EQ(rows[0].at("detail"), "SEARCH users USING COVERING INDEX idx_users_email (email=?)");
  // SQLite's plan text has no row estimate, so that field is empty.
  EXPECT_EQ(QueryPlanParser::parse(rows, DriverID::sqlite).scans, (std::vector<Scan>{{"users", true, std::nullopt}}));
  // A statement that fails gives no rows and does not throw, which is why the harvester can be
  // handed an unknown table.
  EXPECT_TRUE(StatementRows::read("EXPLAIN QUERY PLAN SELECT * FROM missing", session).empty());
}

}  // namespace
}  // namespace orvel
