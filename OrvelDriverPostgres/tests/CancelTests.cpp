#include <gtest/gtest.h>

#include "OrvelDriverPostgres/PostgresCancelBox.h"
#include "OrvelDriverPostgres/PostgresRawConnection.h"
#include "OrvelPlatform/Task.h"
#include "TestServer.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;

bool isActive(PostgresDriverConnection& observer, std::int32_t pid) { return test::backendState(observer, pid) == "active"; }
bool isIdle(PostgresDriverConnection& observer, std::int32_t pid) { return test::backendState(observer, pid) == "idle"; }

TEST(PostgresCancel, EndingTheStreamCancelsTheStatementOnTheServer) {
  auto connection = test::connect(test::plainConfig());
  auto observer = test::connect(test::plainConfig());
  const auto pid = connection->debugBackendPID();
  ASSERT_TRUE(pid);

  auto stream = connection->execute("SELECT pg_sleep(30)");
  ASSERT_TRUE(test::eventually([&] { return isActive(*observer, *pid); }));
  stream.cancel();
  EXPECT_FALSE(stream.next());  // the stream ends as cancelled, without further events
  EXPECT_TRUE(test::eventually([&] { return isIdle(*observer, *pid); }));
  EXPECT_EQ(test::scalar(*connection, "SELECT 7"), OrvelValue::fromInt(7));  // free for the next statement
}

TEST(PostgresCancel, CancelCurrentQueryEndsTheStreamCancelled) {
  auto connection = test::connect(test::plainConfig());
  auto observer = test::connect(test::plainConfig());
  const auto pid = *connection->debugBackendPID();

  auto stream = connection->execute("SELECT pg_sleep(30)");
  ASSERT_TRUE(test::eventually([&] { return isActive(*observer, pid); }));
  connection->cancelCurrentQuery();
  try {
    test::collect(std::move(stream));
    FAIL() << "the statement ran to its end";
  } catch (const DriverError& e) {
    EXPECT_EQ(e.kind(), DriverError::Kind::cancelled);
    EXPECT_EQ(e.description(), "Query cancelled");
  }
  EXPECT_TRUE(test::eventually([&] { return isIdle(*observer, pid); }));
}

TEST(PostgresCancel, StatementCancelledByTheServerIsCancelled) {
  auto connection = test::connect(test::plainConfig());
  connection->queryAll("SET statement_timeout = 50");
  try {
    test::collect(connection->execute("SELECT pg_sleep(5)"));
    FAIL() << "no time-out";
  } catch (const DriverError& e) {
    EXPECT_EQ(e.kind(), DriverError::Kind::cancelled);
  }
}

// A cancel meant for a statement that has ended must not reach the one running now.
TEST(PostgresCancel, StaleCancelDoesNothing) {
  auto target = makeRawConnection(test::plainConfig());
  auto observer = test::connect(test::plainConfig());
  auto box = std::make_shared<PostgresCancelBox>(test::plainConfig());
  const std::int32_t pid = PQbackendPID(target.get());
  box->setBackendPID(pid);

  StatementTicket ended, running;
  ASSERT_TRUE(box->begin(ended));
  box->end();
  ASSERT_TRUE(box->begin(running));

  auto runSleep = [&](const char* sql) {
    EXPECT_TRUE(PQsendQuery(target.get(), sql));
    EXPECT_TRUE(test::eventually([&] { return isActive(*observer, pid); }));
  };
  auto finalStatus = [&] {
    std::string sqlstate = "00000";
    while (PGresultPtr r{PQgetResult(target.get())})
      if (const char* s = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE)) sqlstate = s;
    return sqlstate;
  };

  runSleep("SELECT pg_sleep(1)");
  box->cancel(ended);
  EXPECT_TRUE(waitForDetachedWork(20s));
  EXPECT_EQ(finalStatus(), "00000");

  runSleep("SELECT pg_sleep(30)");
  box->cancel(running);
  EXPECT_EQ(finalStatus(), "57014");
  box->end();

  box->cancelRunning();  // nothing runs: nothing is sent
  EXPECT_TRUE(waitForDetachedWork(20s));
}

TEST(PostgresCancel, StreamEndedBeforeItsStatementStartsNeverRunsIt) {
  auto connection = test::connect(test::plainConfig());
  auto observer = test::connect(test::plainConfig());
  connection->queryAll("CREATE TEMP TABLE cancel_marks (x int)");
  auto blocker = connection->execute("SELECT pg_sleep(1)");
  ASSERT_TRUE(test::eventually([&] { return isActive(*observer, *connection->debugBackendPID()); }));
  {
    auto queued = connection->execute("INSERT INTO cancel_marks VALUES (1)");
    queued.cancel();
  }
  test::collect(std::move(blocker));
  EXPECT_TRUE(waitForDetachedWork(20s));
  EXPECT_EQ(test::scalar(*connection, "SELECT count(*) FROM cancel_marks"), OrvelValue::fromInt(0));
}

}  // namespace
}  // namespace orvel
