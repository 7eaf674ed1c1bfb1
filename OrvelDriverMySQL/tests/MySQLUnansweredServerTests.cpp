// Servers that stop answering: connecting gives up in the set time, closing a session
// whose server froze mid-stream returns at once, a stop the frozen server cannot answer
// returns at once and stays pending until it does, a kill that is never answered holds up
// neither a later stop nor the close, a broken connection names its server,
// and the keep-alive settings reach the socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <list>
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

// Forwards connections on 127.0.0.1:port() to the test server unchanged, except that a
// "KILL QUERY" a client sends is swallowed and nothing that client sends afterwards goes
// on: to the client that sent it the server has stopped answering after its login.
class KillSwallowingProxy {
 public:
  explicit KillSwallowingProxy(int serverPort) : serverPort_(serverPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("the proxy cannot listen");
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] {
      while (!stop_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target = loopback(serverPort_);
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
          ::close(client);
          if (server >= 0) ::close(server);
          continue;
        }
        pumps_.emplace_back([this, client, server] { pump(client, server); });
      }
    });
  }
  ~KillSwallowingProxy() {
    stop_ = true;
    acceptor_.join();
    for (auto& pump : pumps_) pump.join();
    ::close(listener_);
  }
  KillSwallowingProxy(const KillSwallowingProxy&) = delete;
  KillSwallowingProxy& operator=(const KillSwallowingProxy&) = delete;

  int port() const { return port_; }
  int swallowed() const { return swallowed_; }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
  }
  static bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data += sent;
      size -= static_cast<std::size_t>(sent);
    }
    return true;
  }
  // Client packets are passed on whole (a 3-byte length, a sequence number, the payload),
  // so a query can be told by its first bytes.
  void pump(int client, int server) {
    std::string pending;
    bool halted = false;
    char buffer[16384];
    while (!stop_) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(fds, 2, 50) <= 0) continue;
      if (fds[1].revents) {
        const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
        if (got <= 0 || !sendAll(client, buffer, static_cast<std::size_t>(got))) break;
      }
      if (fds[0].revents) {
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        if (halted) continue;
        pending.append(buffer, static_cast<std::size_t>(got));
        while (pending.size() >= 4) {
          const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(pending[i])); };
          const std::size_t size = 4 + (byte(0) | byte(1) << 8 | byte(2) << 16);
          if (pending.size() < size) break;
          // A command starts a sequence; 3 is a text query.
          if (byte(3) == 0 && size > 4 && byte(4) == 3 && pending.compare(5, 10, "KILL QUERY") == 0) {
            ++swallowed_;
            halted = true;
            break;
          }
          if (!sendAll(server, pending.data(), size)) break;
          pending.erase(0, size);
        }
      }
    }
    ::close(client);
    ::close(server);
  }

  const int serverPort_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> swallowed_{0};
  std::list<std::thread> pumps_;  // touched by the acceptor only, then joined after it
  std::thread acceptor_;
};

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
    const auto returned = Clock::now();
    EXPECT_LT(returned - asked, 500ms);
    std::this_thread::sleep_for(300ms);
    const auto since = connection->stopPendingSince();
    ASSERT_TRUE(since);
    EXPECT_GE(*since, asked);
    EXPECT_LE(*since, returned);
    EXPECT_EQ(connection->stopPendingSince(), since);  // the first ask counts
  }
  // Resumed, the server takes the kill and the statement lets the session go.
  const auto deadline = Clock::now() + 10s;
  while (connection->stopPendingSince() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(connection->stopPendingSince());
  EXPECT_TRUE(connection->ping());
  EXPECT_TRUE(waitForDetachedWork(10s));
}

// A kill whose connection logged in but is never answered holds the cancel box while it
// waits: asking to stop again, asking whether a stop is pending and closing still return
// at once, and the kill gives up at the connect time-out instead of the read limit.
TEST(MySQLUnanswered, StopAndCloseDoNotWaitForAKillTheServerNeverAnswers) {
  KillSwallowingProxy proxy(quickConfig().port.value());
  auto config = quickConfig();
  config.port = proxy.port();
  auto connection = MySQLDriverConnection::open(config);
  auto observer = openServer();
  const auto id = connection->connectionID().value();
  auto stream = connection->execute("SELECT SLEEP(10)");
  ASSERT_TRUE(eventually([&] {
    auto rows = observer->queryAll("SELECT INFO FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(id));
    return !rows.empty() && !rows[0][0].isNull() && rows[0][0].textValue().starts_with("SELECT SLEEP");
  }));

  connection->cancelCurrentQuery();
  ASSERT_TRUE(eventually([&] { return proxy.swallowed() == 1; }));  // the kill now waits for its answer
  const auto asked = Clock::now();
  connection->cancelCurrentQuery();
  stream.cancel();
  EXPECT_TRUE(connection->stopPendingSince());
  connection->close();
  EXPECT_LT(Clock::now() - asked, 500ms);

  observer->queryAll("KILL QUERY " + std::to_string(id));  // the statement ends on the server
  EXPECT_TRUE(waitForDetachedWork(6s));  // each kill gave up after the 2 s connect time-out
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
