// Servers that stop answering: connecting gives up in the set time, closing a session
// whose server froze mid-stream returns at once, a broken connection names its server,
// and the keep-alive settings reach the socket.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <thread>

#include "OrvelDriverPostgres/PostgresRawConnection.h"
#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/testing/FrozenProcess.h"
#include "OrvelPlatform/testing/SilentListener.h"
#include "OrvelPlatform/testing/StreamEnding.h"
#include "TestServer.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

ConnectionConfig quickConfig() {
  ConnectionConfig config = test::plainConfig();
  config.timeouts.connect = 2s;
  return config;
}

pid_t postmasterPID() {
  return testing::FrozenProcess::pidFromFile(test::requiredEnv("DIZUVAD_TEST_SERVICES_DIR") + "/pg/postmaster.pid");
}

// Connects and returns the error and how long the attempt took.
std::pair<DriverError, Clock::duration> failedConnect(const ConnectionConfig& config) {
  const auto started = Clock::now();
  try {
    test::connect(config);
  } catch (const DriverError& e) {
    return {e, Clock::now() - started};
  }
  throw std::runtime_error("connected");
}

TEST(PostgresUnanswered, ConnectGivesUpInTheSetTime) {
  testing::SilentListener silent;
  struct Case {
    const char* what;
    std::function<std::unique_ptr<testing::FrozenProcess>()> freeze;
    int port;
  };
  const int serverPort = quickConfig().port.value();
  for (const auto& c : std::vector<Case>{
           {"a listener that never answers", [] { return nullptr; }, silent.port()},
           {"a frozen server", [] { return std::make_unique<testing::FrozenProcess>(postmasterPID()); }, serverPort}}) {
    auto config = quickConfig();
    config.port = c.port;
    auto frozen = c.freeze();
    auto [error, took] = failedConnect(config);
    frozen.reset();
    EXPECT_EQ(error.description(),
              "Connection failed: No answer from 127.0.0.1:" + std::to_string(c.port) + " within 2 s")
        << c.what;
    EXPECT_GE(took, 1500ms) << c.what;
    EXPECT_LT(took, 6s) << c.what;
  }
  // The server that was frozen serves again.
  EXPECT_TRUE(test::connect(test::plainConfig())->ping());
}

// Slow rows, so the stream is still running when the test freezes the backend; its
// columns have arrived.
Stream<ResultEvent> slowRows(PostgresDriverConnection& connection) {
  auto stream = connection.execute("SELECT g, pg_sleep(0.001) FROM generate_series(1, 200000) g");
  auto first = stream.next();
  if (!first || first->kind() != ResultEvent::Kind::columns) throw std::runtime_error("no columns");
  return stream;
}

TEST(PostgresUnanswered, CloseOfASessionFrozenMidStreamReturnsAtOnce) {
  auto connection = test::connect(quickConfig());
  const auto pid = connection->debugBackendPID();
  ASSERT_TRUE(pid);
  auto stream = slowRows(*connection);
  testing::FrozenProcess frozen(*pid);

  const auto started = Clock::now();
  connection->close();
  EXPECT_LT(Clock::now() - started, 1s);
  EXPECT_FALSE(connection->ping());

  // The statement's blocked read returns: its stream ends as closed, not when the server wakes.
  EXPECT_EQ(testing::endingWithin(stream, 5s), "Not connected");
  frozen.thaw();
  stream.cancel();
  // The cancel that close() sent to the server ends before the process does.
  EXPECT_TRUE(waitForDetachedWork(10s));
  try {
    test::collect(connection->execute("SELECT 1"));
    FAIL() << "ran on a closed connection";
  } catch (const DriverError& e) {
    EXPECT_EQ(e.kind(), DriverError::Kind::notConnected);
  }
}

// A statement asked to stop holds the connection until its server answers: the
// connection says so (and since when) for as long as the server is frozen.
TEST(PostgresUnanswered, AStopTheFrozenServerHasNotAnsweredStaysPending) {
  auto connection = test::connect(quickConfig());
  const auto pid = connection->debugBackendPID();
  ASSERT_TRUE(pid);
  auto stream = slowRows(*connection);
  EXPECT_FALSE(connection->stopPendingSince());  // running, but nobody asked it to stop
  {
    testing::FrozenProcess frozen(*pid);
    const auto asked = Clock::now();
    stream.cancel();
    std::this_thread::sleep_for(300ms);
    auto since = connection->stopPendingSince();
    ASSERT_TRUE(since);
    EXPECT_GE(*since, asked);
    EXPECT_LT(*since, asked + 300ms);
  }
  // Resumed, the server takes the cancel and the statement lets the connection go.
  const auto deadline = Clock::now() + 10s;
  while (connection->stopPendingSince() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(connection->stopPendingSince());
  EXPECT_TRUE(connection->ping());
}

TEST(PostgresUnanswered, ABrokenConnectionIsLostAndNamesTheServer) {
  auto connection = test::connect(test::plainConfig());
  auto observer = test::connect(test::plainConfig());
  observer->queryAll("SELECT pg_terminate_backend($1::int)", {std::to_string(*connection->debugBackendPID())});
  const std::string port = std::to_string(test::plainConfig().port.value());
  try {
    test::collect(connection->execute("SELECT 1"));
    FAIL() << "ran on a terminated backend";
  } catch (const DriverError& e) {
    EXPECT_EQ(e.kind(), DriverError::Kind::connectionLost);
    EXPECT_TRUE(e.description().starts_with("Connection lost: the connection to 127.0.0.1:" + port + " broke: "))
        << e.description();
  }
}

TEST(PostgresUnanswered, KeepAliveAndTheUnacknowledgedLimitReachTheSocket) {
  auto config = test::plainConfig();
  config.timeouts.keepAliveIdle = 7s;
  config.timeouts.keepAliveInterval = 3s;
  config.timeouts.keepAliveProbes = 4;
  config.timeouts.unacknowledged = 9000ms;
  auto conn = makeRawConnection(config);
  const int fd = PQsocket(conn.get());
  auto option = [fd](int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    getsockopt(fd, level, name, &value, &length);
    return value;
  };
  EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 7);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 3);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 4);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 9000);
}

}  // namespace
}  // namespace orvel
