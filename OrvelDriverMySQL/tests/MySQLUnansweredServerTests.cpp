// Servers that stop answering: connecting gives up in the set time, closing a session
// whose server froze mid-stream returns at once, a stop the frozen server cannot answer
// returns at once and stays pending until it does, a broken connection names its server,
// and the keep-alive settings reach the socket.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <thread>

#include "MySQLTestSupport.h"
#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/testing/FrozenProcess.h"
#include "OrvelPlatform/testing/SilentListener.h"
#include "OrvelPlatform/testing/StreamEnding.h"

namespace orvel::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

ConnectionConfig quickConfig() {
  ConnectionConfig config = serverConfig();
  config.timeouts.connect = 2s;
  return config;
}

pid_t serverPID() { return FrozenProcess::pidFromFile(requireEnv("DIZUVAD_TEST_SERVICES_DIR") + "/mysql/mariadbd.pid"); }

TEST(MySQLUnanswered, ConnectGivesUpInTheSetTime) {
  SilentListener silent;
  struct Case {
    const char* what;
    bool freezeServer;
    int port;
  };
  for (const auto& c : std::vector<Case>{{"a listener that never answers", false, silent.port()},
                                         {"a frozen server", true, quickConfig().port.value()}}) {
    auto config = quickConfig();
    config.port = c.port;
    std::unique_ptr<FrozenProcess> frozen;
    if (c.freezeServer) frozen = std::make_unique<FrozenProcess>(serverPID());
    const auto started = Clock::now();
    std::optional<DriverError> error;
    try {
      MySQLDriverConnection::open(config);
    } catch (const DriverError& e) {
      error = e;
    }
    const auto took = Clock::now() - started;
    frozen.reset();
    ASSERT_TRUE(error) << c.what;
    EXPECT_EQ(error->description(),
              "Connection failed: No answer from 127.0.0.1:" + std::to_string(c.port) + " within 2 s")
        << c.what;
    EXPECT_GE(took, 1500ms) << c.what;
    EXPECT_LT(took, 6s) << c.what;
  }
  EXPECT_TRUE(openServer()->ping());  // the server that was frozen serves again
}

TEST(MySQLUnanswered, CloseOfASessionFrozenMidStreamReturnsAtOnce) {
  auto connection = MySQLDriverConnection::open(quickConfig());
  // Slow rows, so the stream is still running when the server stops.
  auto stream = connection->execute("SELECT seq, SLEEP(0.001) FROM seq_1_to_200000");
  auto first = stream.next();
  ASSERT_TRUE(first && first->kind() == ResultEvent::Kind::columns);
  FrozenProcess frozen(serverPID());

  const auto started = Clock::now();
  connection->close();
  EXPECT_LT(Clock::now() - started, 1s);
  EXPECT_FALSE(connection->ping());

  // The statement's blocked read returns: its stream ends as closed, not when the server wakes.
  EXPECT_EQ(endingWithin(stream, 5s), "Not connected");
  frozen.thaw();
  stream.cancel();
  // The KILL QUERY that close() sent ends before the process does.
  EXPECT_TRUE(waitForDetachedWork(10s));
}

// A statement asked to stop holds the session until its server answers: asking returns
// at once however often it is asked, and the connection says the stop is pending (and
// since when) for as long as the server is frozen.
TEST(MySQLUnanswered, AStopTheFrozenServerHasNotAnsweredStaysPending) {
  auto connection = MySQLDriverConnection::open(quickConfig());
  auto stream = connection->execute("SELECT seq, SLEEP(0.001) FROM seq_1_to_200000");
  auto first = stream.next();
  ASSERT_TRUE(first && first->kind() == ResultEvent::Kind::columns);
  EXPECT_FALSE(connection->stopPendingSince());  // running, but nobody asked it to stop
  {
    FrozenProcess frozen(serverPID());
    const auto asked = Clock::now();
    stream.cancel();
    connection->cancelCurrentQuery();  // asked again while the first kill still waits
    EXPECT_LT(Clock::now() - asked, 200ms);
    std::this_thread::sleep_for(300ms);
    const auto since = connection->stopPendingSince();
    ASSERT_TRUE(since);
    EXPECT_GE(*since, asked);
    EXPECT_LT(*since, asked + 200ms);
    EXPECT_EQ(connection->stopPendingSince(), since);  // the first ask counts
  }
  // Resumed, the server takes the kill and the statement lets the session go.
  const auto deadline = Clock::now() + 10s;
  while (connection->stopPendingSince() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(connection->stopPendingSince());
  EXPECT_TRUE(connection->ping());
  EXPECT_TRUE(waitForDetachedWork(10s));
}

TEST(MySQLUnanswered, ABrokenConnectionIsLostAndNamesTheServer) {
  auto connection = openServer();
  auto observer = openServer();
  observer->queryAll("KILL CONNECTION " + std::to_string(*connection->connectionID()));
  const std::string port = std::to_string(serverConfig().port.value());
  try {
    Collected collected;
    collectInto(connection->execute("SELECT 1"), collected);
    FAIL() << "ran on a killed session";
  } catch (const DriverError& e) {
    EXPECT_EQ(e.kind(), DriverError::Kind::connectionLost) << e.description();
    EXPECT_TRUE(e.description().starts_with("Connection lost: the connection to 127.0.0.1:" + port + " broke: "))
        << e.description();
  }
}

TEST(MySQLUnanswered, KeepAliveAndTheUnacknowledgedLimitReachTheSocket) {
  auto config = serverConfig();
  config.timeouts.keepAliveIdle = 7s;
  config.timeouts.keepAliveInterval = 3s;
  config.timeouts.keepAliveProbes = 4;
  config.timeouts.unacknowledged = 9000ms;
  auto session = openMySQLSession(config);
  const int fd = static_cast<int>(mysql_get_socket(session.get()));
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
}  // namespace orvel::testing
