// Opening, authentication, ping, close, a lost server connection, a server that does not
// answer, and the texts of the errors that reach the user.
#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <limits>
#include <thread>
#include <vector>

#include "OrvelDriverKit/DriverError.h"
#include "OrvelDriverRedis/RedisDriver.h"
#include "OrvelPlatform/testing/FrozenProcess.h"
#include "OrvelPlatform/testing/SilentListener.h"
#include "OrvelPlatform/testing/SocketOptions.h"
#include "RedisTestSupport.h"

using namespace orvel;
using namespace orvel::testing;

namespace {

// The description of the DriverError that `work` throws; fails the test when none is.
template <class Work>
std::string errorOf(Work work) {
  try {
    work();
  } catch (const DriverError& error) {
    return error.description();
  }
  ADD_FAILURE() << "no DriverError was thrown";
  return {};
}

}  // namespace

TEST(RedisConnect, ClosedPortFailsWithTheReason) {
  ConnectionConfig config = serverConfig();
  config.port = closedPort();
  EXPECT_EQ(errorOf([&] { RedisDriver().connect(config); }),
            "Connection failed: Could not connect to Redis at 127.0.0.1:" + std::to_string(*config.port) +
                ": Connection refused");
}

TEST(RedisConnect, AuthenticatesOnlyWithAPassword) {
  const std::string user = "orvel-redis-auth";
  const std::string prefix = testPrefix();
  auto raw = rawClient(0);
  // The user may touch only its own keys, which tells whom the server took us for.
  raw->command({"ACL", "SETUSER", user, "reset", "on", ">secret", "~" + prefix + "own:*", "+@all"});

  struct Case {
    const char* name;
    std::optional<std::string> username, password;
    bool actsAsUser;
    std::string failure;  // empty: connects
  };
  const Case cases[] = {
      {"user and password", user, "secret", true, ""},
      {"user without password", user, std::nullopt, false, ""},
      {"user with empty password", user, "", false, ""},
      {"password alone logs in as default", std::nullopt, "anything", false, ""},
      {"wrong password", user, "wrong",  false,
       "Connection failed: WRONGPASS invalid username-password pair or user is disabled."},
  };
  for (const auto& c : cases) {
    ConnectionConfig config = serverConfig();
    config.username = c.username;
    config.password = c.password;
    if (!c.failure.empty()) {
      EXPECT_EQ(errorOf([&] { RedisDriver().connect(config); }), c.failure) << c.name;
      continue;
    }
    auto connection = RedisDriver().connect(config);
    connection->write(KeyValueChangeSet::Set{prefix + "own:k", "v", std::nullopt});
    auto outside = [&] { connection->write(KeyValueChangeSet::Set{prefix + "outside", "v", std::nullopt}); };
    if (c.actsAsUser) {
      EXPECT_EQ(errorOf(outside).rfind("Query failed: NOPERM", 0), 0u) << c.name;
    } else {
      EXPECT_NO_THROW(outside()) << c.name;
    }
  }
  deleteKeys(*raw, prefix);
  raw->command({"ACL", "DELUSER", user});
}

TEST(RedisConnect, PingAndClose) {
  auto connection = RedisDriver().connect(serverConfig());
  EXPECT_TRUE(connection->ping());
  connection->cancelCurrentQuery();  // does nothing, and the connection stays usable
  EXPECT_TRUE(connection->ping());
  connection->close();
  EXPECT_FALSE(connection->ping());
  EXPECT_EQ(errorOf([&] { connection->get("k"); }), "Not connected");
  connection->close();  // a second close does no harm
}

TEST(RedisConnect, LostServerConnectionFailsOnceThenReopensInTheSelectedDatabase) {
  const std::string user = "orvel-redis-kill";
  const std::string prefix = testPrefix();
  auto raw = rawClient(0);
  raw->command({"ACL", "SETUSER", user, "reset", "on", ">secret", "~*", "+@all"});
  ConnectionConfig config = serverConfig();
  config.username = user;
  config.password = "secret";
  auto connection = RedisDriver().connect(config);
  connection->selectDatabase(5);

  raw->command({"CLIENT", "KILL", "USER", user});
  EXPECT_FALSE(connection->ping());  // the command that meets the closed connection fails
  EXPECT_TRUE(connection->ping());   // the next one logs in again on a new one

  connection->write(KeyValueChangeSet::Set{prefix + "after", "v", std::nullopt});
  auto five = rawClient(5);
  EXPECT_EQ(five->command({"GET", prefix + "after"}).text, "v");
  five->command({"DEL", prefix + "after"});
  connection->close();
  raw->command({"ACL", "DELUSER", user});
}

TEST(RedisConnect, CloseDoesNotWaitForAServerThatStoppedAnswering) {
  using namespace std::chrono_literals;
  SilentListener silent;
  auto settings = RedisClientSettings::from(serverConfig());
  settings.port = silent.port();  // no login and database 0: nothing is asked before the first command
  RedisClient client(settings);
  std::atomic<bool> ended{false};
  std::string error;
  std::thread waiting([&] {
    error = errorOf([&] { client.command({"PING"}); });
    ended = true;
  });
  std::this_thread::sleep_for(200ms);
  ASSERT_FALSE(ended);  // the command waits for its answer
  const auto started = std::chrono::steady_clock::now();
  client.close();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  for (int i = 0; i < 100 && !ended; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(ended);  // within two seconds, not the 30-second command time-out
  waiting.join();
  EXPECT_EQ(error, "Not connected");
  EXPECT_EQ(errorOf([&] { client.command({"PING"}); }), "Not connected");
}

TEST(RedisConnect, ServerErrorsReachTheCallerWithTheServersMessage) {
  const std::string prefix = testPrefix();
  auto connection = RedisDriver().connect(serverConfig());
  connection->write(KeyValueChangeSet::Set{prefix + "s", "v", std::nullopt});
  using C = KeyValueChangeSet;
  struct Case {
    KeyValueChangeSet change;
    std::string description;
  };
  const Case cases[] = {
      {C::HashFieldSet{prefix + "s", "f", "v"},
       "Query failed: WRONGTYPE Operation against a key holding the wrong kind of value"},
      {C::Set{prefix + "s", "v", 0.5}, "Query failed: ERR invalid expire time in 'set' command"},
      {C::SortedSetAdd{prefix + "z", "m", std::numeric_limits<double>::quiet_NaN()},
       "Query failed: ERR value is not a valid float"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf([&] { connection->write(c.change); }), c.description);
  // After an error reply the connection carries on.
  EXPECT_EQ(connection->get(prefix + "s"), KeyValueValue::string("v"));
  connection->write(C::Delete{prefix + "s"});
}

TEST(RedisConnect, CallsFromManyThreadsEachGetTheirOwnReply) {
  const std::string prefix = testPrefix();
  auto connection = RedisDriver().connect(serverConfig());
  std::vector<std::jthread> threads;
  std::atomic<int> mismatches = 0;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        std::string key = prefix + std::to_string(t);
        std::string value = std::to_string(t) + ":" + std::to_string(i);
        connection->write(KeyValueChangeSet::Set{key, value, std::nullopt});
        if (connection->get(key) != KeyValueValue::string(value)) ++mismatches;
      }
    });
  }
  threads.clear();
  EXPECT_EQ(mismatches, 0);
  auto raw = rawClient(0);
  deleteKeys(*raw, prefix);
}

// A server that accepts connections but does not answer (a listener that never replies,
// or the test server stopped with SIGSTOP) fails the connect at the connect time-out of
// the other engines, with their wording: it was never an established connection to lose.
TEST(RedisUnanswered, ConnectGivesUpAtTheConnectTimeOut) {
  using namespace std::chrono_literals;
  SilentListener silent;
  struct Case {
    const char* what;
    bool freezeServer;
    std::optional<std::string> password;  // with one, the login is the first exchange
  };
  const pid_t redisPID = FrozenProcess::pidFromFile(requireEnv("DIZUVAD_TEST_SERVICES_DIR") + "/redis/redis.pid");
  for (const auto& c : {Case{"a listener that never answers", false, std::nullopt},
                        Case{"a listener that never answers the login", false, "anything"},
                        Case{"a frozen server", true, std::nullopt}}) {
    ConnectionConfig config = serverConfig();
    if (!c.freezeServer) config.port = silent.port();
    config.password = c.password;
    config.timeouts.connect = 2s;
    std::unique_ptr<FrozenProcess> frozen;
    if (c.freezeServer) frozen = std::make_unique<FrozenProcess>(redisPID);
    const auto started = std::chrono::steady_clock::now();
    const std::string error = errorOf([&] { RedisDriver().connect(config); });
    const auto took = std::chrono::steady_clock::now() - started;
    frozen.reset();
    EXPECT_EQ(error, "Connection failed: No answer from 127.0.0.1:" + std::to_string(*config.port) + " within 2 s")
        << c.what;
    EXPECT_GE(took, 1500ms) << c.what;
    EXPECT_LT(took, 6s) << c.what;
  }
  // The server that was frozen serves again.
  EXPECT_TRUE(RedisDriver().connect(serverConfig())->ping());
}

TEST(RedisUnanswered, KeepAliveSettingsReachTheSocket) {
  ConnectionConfig config = serverConfig();
  config.timeouts.keepAliveIdle = std::chrono::seconds(7);
  config.timeouts.keepAliveInterval = std::chrono::seconds(3);
  config.timeouts.keepAliveProbes = 4;
  config.timeouts.unacknowledged = std::chrono::milliseconds(9000);
  const int before = socketConnectedTo(*config.port);
  ASSERT_LT(before, 0) << "a connection to the server is open already";
  auto connection = RedisDriver().connect(config);
  const int fd = socketConnectedTo(*config.port);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(socketOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 7);
  EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 3);
  EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 4);
  EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 9000);
}
