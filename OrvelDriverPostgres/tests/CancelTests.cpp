#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <vector>

#include "LoopbackForwarder.h"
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

// The cancel travels on a connection of its own. When that connection logs in and then
// gets no answer, asking to stop again, the broken-session check (when the stop was
// asked) and closing still return at once, and the cancel gives up after the connect
// time-out.
TEST(PostgresCancel, AnUnansweredCancelHoldsUpNeitherStopNorTheCheckNorClose) {
  using Clock = std::chrono::steady_clock;
  const ConnectionConfig plain = test::plainConfig();
  // Calls still held up when the test ends finish once the relay is gone (destroyed before these).
  std::vector<std::future<Clock::duration>> heldUp;
  test::LoopbackForwarder proxy(plain.port.value(), /*answeredConnections=*/1);
  ConnectionConfig config = plain;
  config.host = test::LoopbackForwarder::kHost;
  config.port = proxy.port();
  config.tlsMode = TLSMode::disable;
  config.timeouts.connect = 2s;
  auto connection = test::connect(config);
  auto observer = test::connect(plain);
  const auto pid = *connection->debugBackendPID();

  auto stream = connection->execute("SELECT pg_sleep(30)");
  ASSERT_TRUE(test::eventually([&] { return isActive(*observer, pid); }));
  connection->cancelCurrentQuery();
  ASSERT_TRUE(test::eventually([&] { return proxy.swallowedConnections() == 1; }));

  // Each call runs on a thread of its own, so that one held up fails the test rather than hangs it.
  auto took = [&heldUp](std::function<void()> call) {
    auto done = std::async(std::launch::async, [call] {
      const auto started = Clock::now();
      call();
      return Clock::now() - started;
    });
    if (done.wait_for(1s) == std::future_status::ready) return done.get();
    heldUp.push_back(std::move(done));
    return Clock::duration(1s);
  };
  auto since = std::make_shared<std::optional<Clock::time_point>>();
  EXPECT_LT(took([connection, since] { *since = connection->stopPendingSince(); }), 200ms)
      << "the check waited for the cancel";
  EXPECT_TRUE(since->has_value());
  EXPECT_LT(took([connection] { connection->cancelCurrentQuery(); }), 200ms) << "Stop waited for the cancel";
  EXPECT_LT(took([connection] { connection->close(); }), 200ms) << "close waited for the cancel";

  EXPECT_TRUE(waitForDetachedWork(10s)) << "the cancel did not give up after the connect time-out";
  test::scalar(*observer, "SELECT pg_terminate_backend($1::int)", {std::to_string(pid)});
}

}  // namespace
}  // namespace orvel
