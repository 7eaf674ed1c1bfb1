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
