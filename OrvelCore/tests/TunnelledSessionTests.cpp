// Sessions opened through the connection manager over a real SSH tunnel, to the
// PostgreSQL, MariaDB and Redis servers of scripts/test-services.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "OrvelPlatform/testing/TestEnvironment.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/QueryService.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelPlatform/testing/FrozenProcess.h"
#include "OrvelPlatform/testing/StreamEnding.h"
#include "OrvelTunnel/tests/TestSupport.h"
#include "OrvelDriverRedis/RedisDriver.h"
#include "OrvelKeyValueKit/KeyValueRegistry.h"
#include "OrvelDataSourceKit/DataSourceRegistry.h"
#include "OrvelDriverElasticsearch/ElasticsearchDriver.h"
#include "OrvelDriverElasticsearch/tests/ESFixture.h"

using namespace orvel;
namespace fs = std::filesystem;

namespace {

using orvel::testing::requiredEnv;

class TunnelledSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The known hosts file lives in the data folder; give the tests one of their own
    // before anything reads it.
    dataHome = fs::temp_directory_path() / ("orvel-tunnel-data-" + Uuid::random().string());
    fs::create_directories(dataHome);
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    DriverRegistry::registerDriver<PostgresDriver>();
    DriverRegistry::registerDriver<MySQLDriver>();
  }
  static void TearDownTestSuite() { fs::remove_all(dataHome); }

  SSHConfig ssh() {
    SSHConfig s;
    s.host = requiredEnv("DIZUVAD_TEST_SSH_HOST");
    s.port = std::atoi(requiredEnv("DIZUVAD_TEST_SSH_PORT").c_str());
    s.username = requiredEnv("DIZUVAD_TEST_SSH_USER");
    s.privateKeyPath = requiredEnv("DIZUVAD_TEST_SSH_KEYS_DIR") + "/id_ed25519";
    return s;
  }
  ConnectionConfig server(DriverID driver, const char* prefix) {
    auto var = [&](const char* field) { return requiredEnv((std::string("DIZUVAD_TEST_") + prefix + "_" + field).c_str()); };
    ConnectionConfig c;
    c.driver = driver;
    c.name = prefix;
    c.host = "127.0.0.1";
    c.port = std::atoi(var("PORT").c_str());
    c.username = var("USER");
    c.password = var("PASSWORD");
    c.database = var("DATABASE");
    c.tlsMode = TLSMode::disable;
    c.ssh = ssh();
    return c;
  }
  // The shared SSH server's host key, for an SSH server of the test's own.
  static std::string hostKeyFile() {
    const std::string pub = requiredEnv("DIZUVAD_TEST_SSH_HOST_KEY");
    return pub.substr(0, pub.size() - 4);
  }
  // `config`'s server through `sshd`, logging in with the password.
  ConnectionConfig through(ConnectionConfig config, const test::PrivateSSHD& sshd) {
    config.ssh = ssh();
    config.ssh->port = sshd.port();
    config.ssh->privateKeyPath.reset();
    config.ssh->password = requiredEnv("DIZUVAD_TEST_SSH_PASSWORD");
    return config;
  }
  // Runs `sql` and counts the rows of its stream.
  static long long rowsOf(const Session& session, const std::string& sql) {
    auto stream = session.connection->execute(sql);
    long long rows = 0;
    while (auto event = stream.next())
      if (event->kind() == ResultEvent::Kind::rows) rows += static_cast<long long>(event->rowBatch().size());
    return rows;
  }
  void checkThroughTunnel(const ConnectionConfig& config, const std::string& tenThousandRows) {
    ConnectionManager manager;
    auto session = manager.open(config, std::nullopt, false, true);
    ASSERT_TRUE(session.tunnel);
    EXPECT_EQ(session.config.host, "127.0.0.1");
    EXPECT_TRUE(session.config.ssh);  // the session shows what was asked for, not the tunnel's end
    EXPECT_EQ(rowsOf(session, "SELECT 1"), 1);
    EXPECT_EQ(rowsOf(session, tenThousandRows), 10000);
    manager.close(session.id);

    auto report = manager.testReport(config);
    EXPECT_TRUE(report.succeeded()) << report.errorMessage.value_or("");
    ASSERT_EQ(report.steps.size(), 3u);
    EXPECT_EQ(report.steps[0].step, ConnectionTestReport::Step::tunnel);
  }
  static inline fs::path dataHome;
};

}  // namespace

TEST_F(TunnelledSession, PostgreSQLThroughSSH) {
  checkThroughTunnel(server(DriverID::postgres, "PG"), "SELECT generate_series(1, 10000)");
  // The first connection recorded the server's key.
  std::ifstream knownHosts(dataHome / "DizuvAD" / "known_hosts");
  std::string line;
  ASSERT_TRUE(std::getline(knownHosts, line));
  EXPECT_NE(line.find("\tSHA256:"), std::string::npos);
}

TEST_F(TunnelledSession, MariaDBThroughSSH) {
  checkThroughTunnel(server(DriverID::mysql, "MYSQL"),
                     "SELECT seq FROM seq_1_to_10000");  // MariaDB's sequence engine
}

TEST_F(TunnelledSession, AWrongSSHPasswordStopsAtTheTunnelStep) {
  auto config = server(DriverID::postgres, "PG");
  config.ssh->privateKeyPath.reset();
  config.ssh->password = "not-the-password";
  ConnectionManager manager;
  auto report = manager.testReport(config);
  ASSERT_EQ(report.steps.size(), 1u);
  EXPECT_FALSE(report.steps[0].passed);
  EXPECT_FALSE(report.succeeded());
  EXPECT_THROW(manager.open(config, std::nullopt, false, true), DriverError);
}

// The tunnel failed, not the server: the error says so and names no local port of the tunnel.
TEST_F(TunnelledSession, AStreamWhoseSSHServerIsKilledEndsWithTheTunnelsError) {
  struct Case {
    DriverID driver;
    const char* prefix;
    const char* slowRows;
  };
  for (const auto& c : std::vector<Case>{
           {DriverID::postgres, "PG", "SELECT g, pg_sleep(0.001) FROM generate_series(1, 100000) g"},
           {DriverID::mysql, "MYSQL", "SELECT seq, SLEEP(0.001) FROM seq_1_to_100000"}}) {
    SCOPED_TRACE(c.prefix);
    // A private sshd, so killing it leaves the shared one to the other tests.
    test::TempDir sshdDir;
    test::PrivateSSHD sshd(sshdDir.path, hostKeyFile());
    auto config = through(server(c.driver, c.prefix), sshd);
    ConnectionManager manager;
    auto session = manager.open(config, std::nullopt, false, false);
    const std::string local = "127.0.0.1:" + std::to_string(session.tunnel->localPort());

    // Slow rows, so the stream still runs when the tunnel goes.
    auto stream = QueryService::execute(c.slowRows, session, std::nullopt, false, false);
    auto first = stream.next();
    ASSERT_TRUE(first && first->kind() == ResultEvent::Kind::columns);
    sshd.killWithSessions();
    const std::string ending = orvel::testing::endingWithin(stream, std::chrono::seconds(10));
    EXPECT_TRUE(ending.starts_with("Connection lost: the SSH tunnel to 127.0.0.1:" + std::to_string(sshd.port()) +
                                   " closed ("))
        << ending;
    EXPECT_EQ(ending.find(local), std::string::npos) << "names the tunnel's local end: " << ending;
    manager.close(session.id);
  }
}

TEST_F(TunnelledSession, RedisKeyValueSessionThroughSSH) {
  KeyValueRegistry::registerDriver<RedisDriver>();
  ConnectionConfig config;
  config.driver = DriverID::redis;
  config.name = "kv";
  config.host = "127.0.0.1";
  config.port = std::atoi(requiredEnv("DIZUVAD_TEST_REDIS_PORT").c_str());
  config.database = "12";
  config.tlsMode = TLSMode::disable;

  ConnectionManager manager;
  auto plain = manager.testReport(config);  // opens, pings and closes
  EXPECT_TRUE(plain.succeeded()) << plain.errorMessage.value_or("");
  EXPECT_EQ(plain.steps.size(), 2u);
  EXPECT_EQ(manager.openSessionCount(), 0u);

  config.ssh = ssh();
  auto tunnelled = manager.testReport(config);
  EXPECT_TRUE(tunnelled.succeeded()) << tunnelled.errorMessage.value_or("");
  ASSERT_EQ(tunnelled.steps.size(), 3u);
  EXPECT_EQ(tunnelled.steps[0].step, ConnectionTestReport::Step::tunnel);

  auto session = manager.openKeyValue(config, std::nullopt, false);
  ASSERT_TRUE(session.tunnel);
  EXPECT_EQ(session.database, 12);
  EXPECT_TRUE(session.connection->ping());
  manager.close(session.id);
  EXPECT_EQ(manager.openSessionCount(), 0u);
}

// A key-value session whose SSH server goes away says that the tunnel closed, naming
// neither the tunnel's local end nor only the server.
TEST_F(TunnelledSession, ARedisCommandAfterItsSSHServerIsKilledFailsWithTheTunnelsError) {
  KeyValueRegistry::registerDriver<RedisDriver>();
  test::TempDir sshdDir;
  test::PrivateSSHD sshd(sshdDir.path, hostKeyFile());
  ConnectionConfig config;
  config.driver = DriverID::redis;
  config.name = "kv";
  config.host = "127.0.0.1";
  config.port = std::atoi(requiredEnv("DIZUVAD_TEST_REDIS_PORT").c_str());
  config.database = "12";
  config.tlsMode = TLSMode::disable;
  config = through(config, sshd);
  ConnectionManager manager;
  auto session = manager.openKeyValue(config, std::nullopt, false);
  const std::string local = "127.0.0.1:" + std::to_string(session.tunnel->localPort());
  EXPECT_NO_THROW(session.connection->get("orvel:tunnel:probe"));

  sshd.killWithSessions();
  std::string error;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (error.empty() && std::chrono::steady_clock::now() < deadline) {
    try {
      session.connection->get("orvel:tunnel:probe");
    } catch (const DriverError& e) {
      error = e.description();
    }
  }
  EXPECT_TRUE(error.starts_with("Connection lost: the SSH tunnel to 127.0.0.1:" + std::to_string(sshd.port()) +
                                " closed"))
      << error;
  EXPECT_EQ(error.find(local), std::string::npos) << "names the tunnel's local end: " << error;
  manager.close(session.id);
}

// A server that does not answer behind a working tunnel is named by the profile's own
// host and port (not the tunnel's local end), and the error says the tunnel was open.
TEST_F(TunnelledSession, AFrozenServerBehindATunnelIsNamedByItsOwnAddress) {
  using namespace std::chrono_literals;
  KeyValueRegistry::registerDriver<RedisDriver>();
  ConnectionConfig redis;
  redis.driver = DriverID::redis;
  redis.name = "kv";
  redis.host = "127.0.0.1";
  redis.port = std::atoi(requiredEnv("DIZUVAD_TEST_REDIS_PORT").c_str());
  redis.database = "12";
  redis.tlsMode = TLSMode::disable;
  redis.ssh = ssh();
  struct Case {
    ConnectionConfig config;
    const char* pidFile;
  };
  for (auto& c : std::vector<Case>{{server(DriverID::postgres, "PG"), "/pg/postmaster.pid"},
                                   {server(DriverID::mysql, "MYSQL"), "/mysql/mariadbd.pid"},
                                   {redis, "/redis/redis.pid"}}) {
    SCOPED_TRACE(c.pidFile);
    c.config.timeouts.connect = 2s;
    ConnectionManager manager;
    std::string error;
    {
      orvel::testing::FrozenProcess frozen(
          orvel::testing::FrozenProcess::pidFromFile(requiredEnv("DIZUVAD_TEST_SERVICES_DIR") + c.pidFile));
      try {
        if (c.config.driver == DriverID::redis)
          manager.openKeyValue(c.config, std::nullopt, false);
        else
          manager.open(c.config, std::nullopt, false, false);
      } catch (const DriverError& e) {
        error = e.description();
      }
    }
    EXPECT_EQ(error, "Connection failed: No answer from 127.0.0.1:" + std::to_string(*c.config.port) +
                         " within 2 s (through the SSH tunnel to 127.0.0.1:" + std::to_string(c.config.ssh->port) +
                         ", which is open)");
    EXPECT_EQ(manager.openSessionCount(), 0u);
  }
}

// A search store behind a tunnel: its errors name the profile's server, at connect time
// and on later calls and query streams, and say so when the tunnel closed.
TEST_F(TunnelledSession, ASearchStoresErrorsNameItsServerNotTheTunnelsEnd) {
  DataSourceRegistry::registerDriver<ElasticsearchDriver>();
  test::TempDir sshdDir;
  test::PrivateSSHD sshd(sshdDir.path, hostKeyFile());
  const std::string tunnelName = "the SSH tunnel to 127.0.0.1:" + std::to_string(sshd.port());
  ConnectionManager manager;

  // Nothing listens where the profile points: the tunnel opens, the store does not answer.
  ConnectionConfig nowhere;
  {
    orvel::testing::ESFixture gone;
    nowhere = through(gone.config(), sshd);
  }
  const int unused = *nowhere.port;
  std::string error;
  try {
    manager.openDataSource(nowhere, std::nullopt, false);
  } catch (const DataSourceError& e) {
    error = e.description();
  }
  EXPECT_EQ(error, "Connection failed: Could not reach Elasticsearch at 127.0.0.1:" + std::to_string(unused) + " (through " +
                       tunnelName + ", which is open)");

  orvel::testing::ESFixture fixture(nlohmann::json{{"indices", {{"books", {{"generate", 3}}}}}});
  auto session = manager.openDataSource(through(fixture.config(), sshd), std::nullopt, false);
  ASSERT_TRUE(session.tunnel);
  const std::string local = "127.0.0.1:" + std::to_string(session.tunnel->localPort());
  EXPECT_FALSE(session.connection->listCollections().empty());

  sshd.killWithSessions();
  auto told = [&](const std::function<void()>& call) {
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (said.empty() && std::chrono::steady_clock::now() < deadline) {
      try {
        call();
      } catch (const DataSourceError& e) {
        said = e.description();
      }
    }
    return said;
  };
  const DataSourceQuery query = DataSourceQuery::EsSearch{"books", OrvelDocument::null(), 0, 10};
  for (const std::string& said :
       {told([&] { session.connection->listCollections(); }), told([&] { session.connection->introspector()->collections(); }),
        told([&] {
          auto stream = session.connection->query(query);
          while (stream.next()) {
          }
        })}) {
    // Each HTTP request connects anew, so the driver calls it a failed connection.
    EXPECT_TRUE(said.starts_with("Connection failed: " + tunnelName + " closed (")) << said;
    EXPECT_EQ(said.find(local), std::string::npos) << "names the tunnel's local end: " << said;
  }
  manager.close(session.id);
}
