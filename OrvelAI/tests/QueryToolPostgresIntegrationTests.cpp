// The query tool executor against the PostgreSQL server of scripts/test-services.
#include <chrono>

#include "OrvelCore/QueryService.h"
#include "OrvelPlatform/Task.h"
#include "ToolTestSupport.h"

namespace orvel::tooltest {
namespace {

using nlohmann::json;

// Drives the query tool executor against a live PostgreSQL server, to see which statements run at
// once, which are put to the gate and what the server does after a time-out. SetUp makes a two-row
// table under a random name, executor() builds an executor over the shared session and gate, and
// resultOf reads a tool's JSON answer. The gate starts out refusing, so a statement that is asked
// comes back as denied and must leave the table as it was. Tests end such attempts with count(),
// which reads the table through the tool itself and expects 2.
class PostgresToolIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    session = sessions.postgres();
    table = "ai_tools_" + Uuid::random().string().substr(0, 8);
    run(session, {"CREATE TABLE " + table + " (id integer PRIMARY KEY, name text)",
                  "INSERT INTO " + table + " VALUES (1, 'a'), (2, NULL)"});
  }
  // The _copy table exists only if the SELECT INTO below got past the gate; dropping it anyway
  // keeps a failed test from leaving it on the server.
  void TearDown() override { run(session, {"DROP TABLE IF EXISTS " + table, "DROP TABLE IF EXISTS " + table + "_copy"}); }

  // The product's own time-out, unless a test is about time-outs.
  QueryToolExecutor executor(std::uint64_t timeout = QueryToolExecutor::Setup{}.queryTimeoutSeconds) {
    QueryToolExecutor::Setup setup;
    setup.session = session;
    setup.catalog = std::make_shared<SchemaCatalog>(session, nullptr);
    setup.gate = gate;
    setup.options = {true, true};
    // No index covers name, so this ORDER BY needs a sort step in the plan; ExplainAndSchema looks
    // for it at the root.
    setup.activeTabStatements = [this](const std::string&) { return std::vector<std::string>{"SELECT * FROM " + table + " ORDER BY name"}; };
    setup.queryTimeoutSeconds = timeout;
    return QueryToolExecutor(std::move(setup));
  }

  // Goes through run_sql on the same session, so it also shows that a plain read passes without a
  // question while the gate refuses. Cells arrive as strings, hence the stoll.
  long long count() {
    auto rows = resultOf(executor().execute(call("run_sql", {{"sql", "SELECT count(*) FROM " + table}})));
    return std::stoll(rows["rows"][0][0].get<std::string>());
  }

  Sessions sessions;
  Session session;
  std::string table;
  std::shared_ptr<RecordingGate> gate = std::make_shared<RecordingGate>(false);
};

TEST_F(PostgresToolIntegration, ReadsRunAndWritesAreAsked) {
  auto tools = executor();
  auto rows = resultOf(tools.execute(call("run_sql", {{"sql", "SELECT id, name FROM " + table + " ORDER BY id"}})));
  EXPECT_EQ(rows["rows"], json::parse(R"([["1","a"],["2",null]])"));
  EXPECT_TRUE(gate->asked().empty());

  // Each of these looks like a read at its start but writes: the CTE deletes, SELECT INTO makes a
  // table, the second statement drops one, and EXPLAIN ANALYZE executes what it explains.
  const std::vector<std::string> asked = {
      "WITH d AS (DELETE FROM " + table + " RETURNING *) SELECT * FROM d",
      "SELECT * INTO " + table + "_copy FROM " + table,
      "select 1; drop table " + table,
      "EXPLAIN ANALYZE DELETE FROM " + table,
  };
  for (const auto& statement : asked)
    EXPECT_EQ(tools.execute(call("run_sql", {{"sql", statement}})), ToolOutcome::denied()) << statement;
  // Four denials must match four questions; a denial without a question would come from another
  // rule than the gate's.
  EXPECT_EQ(gate->asked().size(), asked.size());
  EXPECT_EQ(count(), 2);
}

TEST_F(PostgresToolIntegration, ATimeOutAnswersAndInterruptsTheStatement) {
  auto tools = executor(1);
  const auto start = std::chrono::steady_clock::now();
  auto outcome = tools.execute(call("run_sql", {{"sql", "SELECT pg_sleep(30)"}}));
  // The limit is 1 s and the sleep 30 s, so 2.5 s leaves room for overhead but not for waiting the
  // statement out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_EQ(outcome.status, "error");
  EXPECT_NE(outcome.resultJSON->find("Query timed out after 1s"), std::string::npos);
  // The connection is free again soon: the statement was cancelled on the server.
  const auto after = std::chrono::steady_clock::now();
  // Uses the connection the sleep was on. Were the sleep still running, this read would wait most
  // of 30 s and miss the bound below.
  EXPECT_EQ(count(), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - after, std::chrono::seconds(5));
}

TEST_F(PostgresToolIntegration, ExplainAndSchema) {
  // explain_query asks even with automatic approval on, so the gate has to say yes here.
  gate->setAnswer(true);
  auto tools = executor();
  auto plan = resultOf(tools.execute(call("explain_query")));
  ASSERT_TRUE(plan.contains("plan")) << plan.dump();
  EXPECT_NE(plan["plan"][0]["text"].get<std::string>().find("Sort"), std::string::npos);
  EXPECT_FALSE(plan["plan"][0]["children"].empty());
  auto overview = resultOf(tools.execute(call("get_schema")));
  bool found = false;
  // Looks for one entry instead of comparing the list, since other tables may stand in the same
  // database.
  for (const auto& entry : overview["objects"]) found = found || entry["name"] == table;
  EXPECT_TRUE(found);
  auto ddl = resultOf(tools.execute(call("get_schema", {{"mode", "ddl"}, {"tables", table}})));
  ASSERT_EQ(ddl["objects"].size(), 1u);
  EXPECT_NE(ddl["objects"][0]["ddl"].get<std::string>().find(table), std::string::npos);
}

TEST_F(PostgresToolIntegration, SampleRowsAndTabStatements) {
  auto tools = executor();
  auto sample = resultOf(tools.execute(call("get_sample_rows", {{"table", table}})));
  EXPECT_EQ(sample["rows"].size(), 2u);
  // A name that is not one identifier is quoted whole, never run as SQL.
  EXPECT_EQ(tools.execute(call("get_sample_rows", {{"table", table + "; DROP TABLE " + table}})).status, "error");
  EXPECT_EQ(count(), 2);

  // Built by hand because executor() fixes the tab to a single statement. Here the count runs and
  // gives 2, the DELETE is asked and refused, and SELECT 1 is never reached, which leaves one
  // entry in the answer.
  QueryToolExecutor::Setup setup;
  setup.session = session;
  setup.gate = gate;
  setup.options = {true, true};
  setup.activeTabStatements = [this](const std::string&) {
    return std::vector<std::string>{"SELECT count(*) FROM " + table, "DELETE FROM " + table, "SELECT 1"};
  };
  QueryToolExecutor tabs(std::move(setup));
  auto result = resultOf(tabs.execute(call("run_tab_statements", {{"which", "all"}})));
  ASSERT_EQ(result["statements"].size(), 1u);
  EXPECT_EQ(result["statements"][0]["rows"], json::parse(R"([["2"]])"));
  EXPECT_EQ(result["stopped_early"], true);
  EXPECT_EQ(gate->asked(), std::vector<std::string>{"DELETE FROM " + table});
  EXPECT_EQ(count(), 2);
}

}  // namespace
}  // namespace orvel::tooltest
