// The assistant's run_sql with auto-approval on, on production connections to the protocol
// fixtures of SQL Server and DynamoDB: a batch that holds a statement beyond its first, and
// a statement after a "--" comment that a line break other than LF ends, are asked (the
// user says no) or, holding a DROP, refused outright, and never reach the service; the
// everyday reads run unasked.
#include <iterator>

#include "OrvelDriverDynamoDB/DynamoDBDriver.h"
#include "OrvelDriverDynamoDB/tests/DynamoFixture.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverSQLServer/SQLServerDriver.h"
#include "OrvelCore/tests/SQLServerEverydayReads.h"
#include "OrvelDriverSQLServer/tests/TdsFixture.h"
#include "ToolTestSupport.h"

namespace orvel::tooltest {
namespace {

// Runs `sql` through run_sql; true when the user was asked or the tool refused it unasked
// (a statement that needs its object's name typed).
bool asks(const Session& session, const std::shared_ptr<RecordingGate>& gate, const std::string& sql) {
  QueryToolExecutor executor(autoApprovingSetup(session, gate));
  const auto before = gate->asked().size();
  const auto outcome = executor.execute(call("run_sql", {{"sql", sql}}));
  return gate->asked().size() > before || outcome.status == "denied";
}

TEST(AssistantGateOnFixtures, SQLServerBatchesAreAskedForEveryStatementInThem) {
  DriverRegistry::registerDriver<SQLServerDriver>();
  Sessions sessions;
  testing::TdsFixture server(nlohmann::json{{"batches", nlohmann::json::object()}});
  const Session production = sessions.open(server.config(), true);
  auto gate = std::make_shared<RecordingGate>(false);
  const auto before = server.batches().size();
  for (const char* sql : {"SELECT TOP 1 * FROM t KILL 52", "SELECT 1 SHUTDOWN WITH NOWAIT SELECT 1",
                          "SELECT 1 DROP TABLE t SELECT 1", "BEGIN TRAN DELETE FROM t COMMIT",
                          "SELECT 1 RECEIVE TOP (1) * FROM q", "SELECT 1 USE other"}) {
    SCOPED_TRACE(sql);
    EXPECT_TRUE(asks(production, gate, sql));
  }
  EXPECT_EQ(server.batches().size(), before);
  // Everyday reads that call T-SQL's own built-ins run unasked and reach the server.
  const char* reads[] = {"SELECT TOP 1 * FROM t WITH (NOLOCK)", "SELECT * FROM OPENJSON(N'[1,2]')",
                         "SELECT SUSER_SNAME()", "SELECT CONVERT(int, '1')", "SELECT COUNT_BIG(*) FROM t",
                         "SELECT HASHBYTES('SHA2_256', N'x')", "SELECT SERVERPROPERTY('ProductVersion')",
                         "SELECT OBJECT_DEFINITION(OBJECT_ID('v'))",
                         "SELECT * FROM (SELECT a, b FROM t) s PIVOT (SUM(b) FOR a IN ([1], [2])) p"};
  for (const char* sql : reads) {
    SCOPED_TRACE(sql);
    EXPECT_FALSE(asks(production, gate, sql));
  }
  EXPECT_EQ(server.batches().size(), before + std::size(reads));
}

// Reads that take locks a plain read does not (WITH (TABLOCKX, HOLDLOCK) and kin) are
// asked and, refused, never sent; everyday T-SQL reads run unasked (at most 2 % asked).
TEST(AssistantGateOnFixtures, SQLServerLockingReadsAreAskedAndEverydayReadsAreNot) {
  DriverRegistry::registerDriver<SQLServerDriver>();
  Sessions sessions;
  testing::TdsFixture server(nlohmann::json{{"batches", nlohmann::json::object()}});
  const Session production = sessions.open(server.config(), true);
  auto gate = std::make_shared<RecordingGate>(false);
  const auto before = server.batches().size();
  for (const char* sql : {"SELECT * FROM t WITH (TABLOCKX, HOLDLOCK)", "SELECT * FROM t WITH (XLOCK)",
                          "SELECT * FROM t WITH (UPDLOCK) WHERE id = 1", "SELECT * FROM t WITH (PAGLOCK)",
                          "SELECT COUNT(*) FROM t WITH (TABLOCK)"}) {
    SCOPED_TRACE(sql);
    EXPECT_TRUE(asks(production, gate, sql));
  }
  EXPECT_EQ(server.batches().size(), before);
  std::size_t asked = 0;
  for (const char* sql : sqlServerEverydayReads()) {
    SCOPED_TRACE(sql);
    if (asks(production, gate, sql)) ++asked;
  }
  EXPECT_LE(asked * 50, sqlServerEverydayReads().size()) << asked << " everyday reads asked";
}

// run_sql cuts its text at GO lines as the editor does: no GO line reaches the server,
// and the automatic limit never lands inside one.
TEST(AssistantGateOnFixtures, SQLServerGOLinesCutBatches) {
  DriverRegistry::registerDriver<SQLServerDriver>();
  Sessions sessions;
  // The batches as the automatic limit sends them, each answered with a row.
  const auto row = nlohmann::json::array({testing::resultSet(nlohmann::json::array({{{"name", "a"}, {"type", "int"}}}),
                                                             nlohmann::json::array({nlohmann::json::array({1})}))});
  testing::TdsFixture server(nlohmann::json{
      {"batches",
       {{"SELECT * FROM t ORDER BY 1 OFFSET 0 ROWS FETCH NEXT 1001 ROWS ONLY", row},
        {"SELECT 1 ORDER BY (SELECT NULL) OFFSET 0 ROWS FETCH NEXT 1001 ROWS ONLY", row}}}});
  const Session session = sessions.open(server.config(), false);
  auto gate = std::make_shared<RecordingGate>(true);
  struct Case {
    const char* sql;
    std::vector<std::string> sent;  // how each batch sent begins
  };
  const Case cases[] = {
      {"SELECT * FROM t ORDER BY 1\nGO", {"SELECT * FROM t ORDER BY 1"}},
      {"GO\nSELECT * FROM t ORDER BY 1", {"SELECT * FROM t ORDER BY 1"}},
      {"SELECT 1\ngo 2\nSELECT * FROM t ORDER BY 1\n  GO  \n", {"SELECT 1", "SELECT * FROM t ORDER BY 1"}},
      {"SELECT 'GO'\n-- GO\nSELECT 2", {"SELECT 'GO'\n-- GO\nSELECT 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const auto before = server.batches().size();
    QueryToolExecutor(autoApprovingSetup(session, gate)).execute(call("run_sql", {{"sql", c.sql}}));
    const auto all = server.batches();
    ASSERT_EQ(all.size(), before + c.sent.size()) << ::testing::PrintToString(all);
    for (std::size_t i = 0; i < c.sent.size(); ++i) {
      const auto& sent = all[before + i];
      EXPECT_TRUE(sent.starts_with(c.sent[i])) << sent;
      EXPECT_EQ(sent.find("\nGO"), std::string::npos) << sent;
      EXPECT_EQ(sent.find("\ngo"), std::string::npos) << sent;
      EXPECT_FALSE(sent.ends_with("\nO")) << sent;
    }
  }
  // A text of GO lines alone sends nothing.
  const auto before = server.batches().size();
  QueryToolExecutor(autoApprovingSetup(session, gate)).execute(call("run_sql", {{"sql", "GO\nGO 3\n"}}));
  EXPECT_EQ(server.batches().size(), before);
}

// Explain on SQL Server sends the plan mode's SET on and off as batches of their own
// around the statement, and turns the mode off however the statement ends: the session
// is left as it was found.
TEST(AssistantGateOnFixtures, SQLServerExplainTurnsThePlanModeOnAndOffAroundTheStatement) {
  DriverRegistry::registerDriver<SQLServerDriver>();
  Sessions sessions;
  const auto done = nlohmann::json::array({{{"done", true}}});
  testing::TdsFixture server(nlohmann::json{
      {"batches",
       {{"SET SHOWPLAN_XML ON", done},
        {"SET SHOWPLAN_XML OFF", done},
        {"SET STATISTICS XML ON", done},
        {"SET STATISTICS XML OFF", done},
        {"SELECT a FROM t", nlohmann::json::array({testing::resultSet(
                                 nlohmann::json::array({{{"name", "plan"}, {"type", "nvarchar"}}}),
                                 nlohmann::json::array({nlohmann::json::array({"<ShowPlanXML/>"})}))})}}}});
  const Session session = sessions.open(server.config(), false);
  auto gate = std::make_shared<RecordingGate>(true);
  struct Case {
    const char* statement;
    bool analyze;
    const char* on;
    const char* off;
  };
  for (const Case& c : {Case{"SELECT a FROM t", false, "SET SHOWPLAN_XML ON", "SET SHOWPLAN_XML OFF"},
                        Case{"SELECT a FROM t", true, "SET STATISTICS XML ON", "SET STATISTICS XML OFF"},
                        // The fixture answers this one with an error.
                        Case{"SELECT b FROM u", false, "SET SHOWPLAN_XML ON", "SET SHOWPLAN_XML OFF"}}) {
    SCOPED_TRACE(c.statement);
    auto setup = autoApprovingSetup(session, gate);
    setup.activeTabStatements = [&c](const std::string&) { return std::vector<std::string>{c.statement}; };
    const auto before = server.batches().size();
    QueryToolExecutor(setup).execute(call("explain_query", {{"analyze", c.analyze ? "true" : "false"}}));
    const auto all = server.batches();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              (std::vector<std::string>{c.on, c.statement, c.off}));
  }
}

TEST(AssistantGateOnFixtures, DynamoDBStatementsAfterACommentAreAsked) {
  DriverRegistry::registerDriver<DynamoDBDriver>();
  Sessions sessions;
  testing::DynamoFixture service;
  const Session production = sessions.open(service.config(), true);
  auto gate = std::make_shared<RecordingGate>(false);
  for (const char* end : {"\r", "\f", "\v", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    const std::string sql = std::string("-- x") + end + "DELETE FROM \"T\" WHERE pk='a'";
    SCOPED_TRACE(sql);
    EXPECT_TRUE(asks(production, gate, sql));
  }
  EXPECT_TRUE(service.statements().empty());
}

}  // namespace
}  // namespace orvel::tooltest
