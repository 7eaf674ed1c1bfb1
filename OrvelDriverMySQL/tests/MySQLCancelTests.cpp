// Interrupting a running statement with KILL QUERY from a second connection.
#include "MySQLTestSupport.h"

#include "OrvelDriverMySQL/MySQLCancelBox.h"
#include "OrvelDriverMySQL/MySQLClient.h"

using namespace orvel;
using namespace orvel::testing;

namespace {

// What the server's process list says `id` is running now (empty when idle). A statement
// being prepared is listed with its text too, and the session is idle for a moment after
// that before it executes: that is not running yet.
std::string runningStatement(MySQLDriverConnection& observer, std::uint64_t id) {
  auto rows = observer.queryAll("SELECT INFO FROM information_schema.PROCESSLIST WHERE COMMAND <> 'Prepare' AND ID = " +
                                std::to_string(id));
  if (rows.empty() || rows[0][0].isNull()) return "";
  return std::string(rows[0][0].textValue());
}

bool isRunningSleep(MySQLDriverConnection& observer, std::uint64_t id) {
  return runningStatement(observer, id).rfind("SELECT SLEEP", 0) == 0;
}

// How many KILL statements the server has run, from every session.
long killsRun(MySQLDriverConnection& observer) {
  auto rows = observer.queryAll("SHOW GLOBAL STATUS LIKE 'Com_kill'");
  return rows.empty() ? -1 : std::stol(std::string(rows[0][1].textValue()));
}

}  // namespace

TEST(MySQLCancel, EndingTheStreamKillsTheStatement) {
  auto connection = openServer();
  auto observer = openServer();
  const auto id = connection->connectionID().value();
  auto stream = connection->execute("SELECT SLEEP(30)");
  ASSERT_TRUE(eventually([&] { return isRunningSleep(*observer, id); }));

  stream.cancel();
  EXPECT_FALSE(stream.next());  // the stream has ended, cancelled by its consumer
  EXPECT_TRUE(eventually([&] { return runningStatement(*observer, id).empty(); }))
      << "still running: " << runningStatement(*observer, id);
  // The session is free again for the next statement.
  EXPECT_EQ(collect(connection->execute("SELECT 7")).rows.at(0)[0], OrvelValue::fromInt(7));
}

TEST(MySQLCancel, CancelCurrentQueryEndsTheStreamCancelled) {
  auto connection = openServer();
  auto observer = openServer();
  const auto id = connection->connectionID().value();
  auto stream = connection->execute("SELECT SLEEP(30)");
  ASSERT_TRUE(eventually([&] { return isRunningSleep(*observer, id); }));
  connection->cancelCurrentQuery();
  auto error = collectError(std::move(stream));
  EXPECT_EQ(error.kind(), DriverError::Kind::cancelled);
  EXPECT_EQ(error.description(), "Query cancelled");
  // The server lists the statement until its thread has ended it, which may come a
  // moment after the client read the error; a sleep left running would stay for 30 s.
  EXPECT_TRUE(eventually([&] { return runningStatement(*observer, id).empty(); }));
}

// A cancel meant for a statement that has ended sends nothing, even while a later
// statement runs on the same session.
TEST(MySQLCancel, StaleCancelLeavesTheNextStatementAlone) {
  auto connection = openServer();
  auto observer = openServer();
  const auto id = connection->connectionID().value();
  auto& box = *connection->cancelBox();

  EXPECT_FALSE(box.cancelNow(0)) << "nothing runs, so nothing is sent";

  collect(connection->execute("SELECT 1"));
  ASSERT_TRUE(eventually([&] { return box.runningGeneration() == 0; }));
  const std::uint64_t ended = 1;  // the session's first statement

  auto stream = connection->execute("SELECT SLEEP(30)");
  ASSERT_TRUE(eventually([&] { return isRunningSleep(*observer, id); }));
  const std::uint64_t running = box.runningGeneration();
  ASSERT_NE(running, 0u);
  ASSERT_NE(running, ended);

  EXPECT_FALSE(box.cancelNow(ended));
  EXPECT_TRUE(isRunningSleep(*observer, id)) << "the stale cancel must not interrupt the running statement";

  EXPECT_TRUE(box.cancelNow(running));
  EXPECT_EQ(collectError(std::move(stream)).kind(), DriverError::Kind::cancelled);
}

// A kill that reaches the session before its statement has begun there is dropped by the
// server, as a kill during a prepared statement's PREPARE would be before its EXECUTE: the
// box sends it again while the same statement still runs.
TEST(MySQLCancel, AKillThatCameBeforeTheStatementBeganIsSentAgain) {
  auto observer = openServer();
  MySQLHandle session = openMySQLSession(serverConfig());
  auto box = std::make_shared<MySQLCancelBox>(serverConfig());
  box->setConnectionID(mysql_thread_id(session.get()));
  const std::uint64_t statement = box->beginStatement();  // the session is still idle
  const long killsBefore = killsRun(*observer);

  std::thread cancelling([&] { box->cancelNow(statement); });
  // The first kill has reached the idle session (or another test's kill was counted, in
  // which case the statement may start before it: it is stopped all the same).
  ASSERT_TRUE(eventually([&] { return killsRun(*observer) > killsBefore; }));
  const auto started = std::chrono::steady_clock::now();
  const std::string sleep = "SELECT SLEEP(10)";
  if (mysql_real_query(session.get(), sleep.data(), sleep.size()) == 0)
    if (MYSQL_RES* result = mysql_store_result(session.get())) mysql_free_result(result);
  const auto took = std::chrono::steady_clock::now() - started;
  box->endStatement(statement);
  cancelling.join();
  EXPECT_LT(took, std::chrono::seconds(5)) << "the statement ran on as if no stop had been asked";
}
