// The document/search/vector and key-value families through ConnectionManager: the same
// tunnel preparation, default ports, registry of open sessions and test report as the
// SQL family's.
#include <gtest/gtest.h>

#include <atomic>

#include "OrvelCore/ConnectionManager.h"
#include "OrvelDataSourceKit/DataSourceRegistry.h"
#include "OrvelKeyValueKit/KeyValueRegistry.h"

using namespace orvel;
using Step = ConnectionTestReport::Step;

namespace {

// Stands in for a real SSH tunnel and only counts its closes. The counter belongs to the fixture,
// and the tunnel keeps a bare pointer to it, so a tunnel must not be closed after the fixture is
// gone.
struct CountingTunnel : Tunnel {
  std::atomic<int>* closed;
  explicit CountingTunnel(std::atomic<int>* c) : closed(c) {}
  // Nothing has to listen on this port, since the fake drivers never dial. It is a fixed number
  // the tests look for in the config a driver receives.
  int localPort() const override { return 40555; }
  void close() override { ++*closed; }
};

// What a fake connection of either family answers and how often it was closed.
struct Behaviour {
  // Read at each connect, as pingAnswer is at each ping, so a test can change the outcome between
  // two calls without registering another driver.
  std::atomic<bool> refuse{false};
  std::atomic<bool> pingAnswer{true};
  std::atomic<int> closes{0};
  // Holds the configs as the drivers received them, after any rewriting for the tunnel. A refused
  // attempt is in here too.
  std::vector<ConnectionConfig> connectedWith;
};

// Only ping and close take part in these tests. The other overrides exist to satisfy the interface
// and answer with empty results, or for a query with a stream that fails as cancelled.
class FakeDocuments : public DataSourceConnection {
 public:
  explicit FakeDocuments(Behaviour& b) : behaviour(b) {}
  std::vector<CollectionRef> listCollections() override { return {}; }
  void createCollection(const CollectionRef&, const OrvelDocument&) override {}
  Stream<DataSourceEvent> query(DataSourceQuery) override { return Stream<DataSourceEvent>::failing(DataSourceError::cancelled()); }
  DataSourceWriteResult write(const DataSourceChangeSet&) override { return {}; }
  void cancelCurrentQuery() override {}
  std::shared_ptr<DataSourceIntrospector> introspector() override { return nullptr; }
  bool ping() override { return behaviour.pingAnswer; }
  void close() override { ++behaviour.closes; }
  // Refers to the family's static object, so all connections of one family add to the same close
  // count.
  Behaviour& behaviour;
};

class FakeKeys : public KeyValueConnection {
 public:
  explicit FakeKeys(Behaviour& b) : behaviour(b) {}
  void selectDatabase(int) override {}
  KeyValueScanPage scan(const std::string&, const std::optional<std::string>&) override { return {}; }
  KeyValueValue get(const std::string&) override { return {}; }
  std::optional<double> ttl(const std::string&) override { return std::nullopt; }
  void write(const KeyValueChangeSet&) override {}
  void cancelCurrentQuery() override {}
  bool ping() override { return behaviour.pingAnswer; }
  void close() override { ++behaviour.closes; }
  Behaviour& behaviour;
};

// The drivers are registered by type and get no constructor arguments, so they reach their
// settings through this function. The object lives as long as the process and carries its values
// from one test to the next until SetUp resets them.
Behaviour& documents() {
  static Behaviour b;
  return b;
}
Behaviour& keys() {
  static Behaviour b;
  return b;
}

class FakeDocumentDriver : public DataSourceDriver {
 public:
  DriverID id() const override { return DriverID::qdrant; }
  std::string displayName() const override { return "Vectors"; }
  DataSourceKind kind() const override { return DataSourceKind::vector; }
  DataSourceCapabilities capabilities() const override { return {}; }
  std::shared_ptr<DataSourceConnection> connect(const ConnectionConfig& config) const override {
    // Recorded before the refusal check, so a failed attempt still leaves its config behind.
    documents().connectedWith.push_back(config);
    if (documents().refuse) throw DataSourceError::connectionFailed("refused");
    return std::make_shared<FakeDocuments>(documents());
  }
};

class FakeKeyDriver : public KeyValueDriver {
 public:
  DriverID id() const override { return DriverID::redis; }
  std::string displayName() const override { return "Keys"; }
  KeyValueCapabilities capabilities() const override { return {.write = true}; }
  std::shared_ptr<KeyValueConnection> connect(const ConnectionConfig& config) const override {
    keys().connectedWith.push_back(config);
    // The key-value family reports a refusal as DriverError, where the document driver throws
    // DataSourceError. The tests expect each type to come through the manager unchanged.
    if (keys().refuse) throw DriverError::connectionFailed("refused");
    return std::make_shared<FakeKeys>(keys());
  }
};

class SessionFamilies : public ::testing::Test {
 protected:
  void SetUp() override {
    DataSourceRegistry::registerDriver<FakeDocumentDriver>();
    KeyValueRegistry::registerDriver<FakeKeyDriver>();
    // Both objects outlive a test, so a refusal or a close count left by the previous one would
    // otherwise decide the results of the next.
    for (auto* b : {&documents(), &keys()}) {
      b->refuse = false;
      b->pingAnswer = true;
      b->closes = 0;
      b->connectedWith.clear();
    }
    // Replaces the opening of a real tunnel and notes the host and port asked for, in order. The
    // lambda uses the fixture's members, so it is valid only while the fixture lives.
    manager.setTunnelOpener([this](const SSHConfig&, const std::string& host, int port) {
      tunnelTargets.emplace_back(host, port);
      return std::make_shared<CountingTunnel>(&tunnelsClosed);
    });
  }
  // Sets no port, so the manager has to fill in the engine's default. The database "3" matters to
  // the key-value family, which turns it into a number.
  static ConnectionConfig config(DriverID driver, bool ssh) {
    ConnectionConfig c;
    c.driver = driver;
    c.name = "store";
    c.host = "store.example";
    c.database = "3";
    if (ssh) c.ssh = SSHConfig{"bastion", 22, "me", std::nullopt, std::nullopt, std::nullopt};
    return c;
  }
  // Keeps the order of the steps and leaves out their other details, so one comparison also shows
  // that no step ran after a failed one.
  static std::vector<std::pair<Step, bool>> steps(const ConnectionTestReport& r) {
    std::vector<std::pair<Step, bool>> out;
    for (const auto& s : r.steps) out.emplace_back(s.step, s.passed);
    return out;
  }
  ConnectionManager manager;
  std::vector<std::pair<std::string, int>> tunnelTargets;
  std::atomic<int> tunnelsClosed{0};
};

}  // namespace

TEST_F(SessionFamilies, EachEngineBelongsToOneFamily) {
  struct Case {
    DriverID driver;
    SessionFamily family;
    int port;
  };
  for (const auto& c : std::vector<Case>{{DriverID::sqlite, SessionFamily::sql, 0},
                                         {DriverID::postgres, SessionFamily::sql, 5432},
                                         {DriverID::mysql, SessionFamily::sql, 3306},
                                         {DriverID::sqlserver, SessionFamily::sql, 1433},
                                         {DriverID::dynamodb, SessionFamily::sql, 443},
                                         {DriverID::mongodb, SessionFamily::dataSource, 27017},
                                         {DriverID::qdrant, SessionFamily::dataSource, 6333},
                                         {DriverID::elasticsearch, SessionFamily::dataSource, 9200},
                                         {DriverID::redis, SessionFamily::keyValue, 6379}}) {
    EXPECT_EQ(ConnectionManager::family(c.driver), c.family) << rawValue(c.driver);
    EXPECT_EQ(ConnectionManager::defaultPort(c.driver), c.port) << rawValue(c.driver);
  }
}

TEST_F(SessionFamilies, DataSourceSessionsGoThroughTheTunnelAndCloseOnce) {
  auto session = manager.openDataSource(config(DriverID::qdrant, true), Uuid::random(), true);
  ASSERT_EQ(tunnelTargets.size(), 1u);
  EXPECT_EQ(tunnelTargets[0], (std::pair<std::string, int>{"store.example", 6333}));
  ASSERT_EQ(documents().connectedWith.size(), 1u);
  EXPECT_EQ(documents().connectedWith[0].host, "127.0.0.1");
  EXPECT_EQ(documents().connectedWith[0].port, 40555);
  EXPECT_EQ(session.kind, DataSourceKind::vector);
  EXPECT_EQ(session.driverDisplayName, "Vectors");
  EXPECT_EQ(session.displayName, "store");
  EXPECT_TRUE(session.isProduction);
  ASSERT_TRUE(session.tunnel);
  EXPECT_EQ(manager.openSessionCount(), 1u);
  manager.close(session.id);
  // The second close of the same id must do nothing: both counters stay at 1.
  manager.close(session.id);
  EXPECT_EQ(documents().closes.load(), 1);
  EXPECT_EQ(tunnelsClosed.load(), 1);
  EXPECT_EQ(manager.openSessionCount(), 0u);
}

TEST_F(SessionFamilies, KeyValueSessionsStartOnTheConfiguredDatabase) {
  struct Case {
    std::optional<std::string> database;
    int number;
  };
  // Text that is not wholly a number gives 0: "x1" starts with a letter and " 4" with a space.
  // "99999999999" does not fit a 32-bit int and gives 0 too, while "-2" is passed on as it stands.
  for (const auto& c : std::vector<Case>{{"3", 3}, {"-2", -2}, {std::nullopt, 0}, {"x1", 0}, {" 4", 0},
                                         {"99999999999", 0}}) {
    auto settings = config(DriverID::redis, false);
    settings.database = c.database;
    auto session = manager.openKeyValue(settings, std::nullopt, false);
    EXPECT_EQ(session.database, c.number) << c.database.value_or("none");
    EXPECT_FALSE(session.tunnel);
    EXPECT_EQ(session.driverDisplayName, "Keys");
    EXPECT_TRUE(session.capabilities.write);
  }
  // The sessions of all six cases are still open, although each local copy went out of scope with
  // its pass of the loop. The manager's registry keeps them until closeAll.
  EXPECT_EQ(manager.openSessionCount(), 6u);
  manager.closeAll();
  EXPECT_EQ(keys().closes.load(), 6);
}

TEST_F(SessionFamilies, ARefusedConnectionClosesItsTunnelAndKeepsNothing) {
  documents().refuse = true;
  keys().refuse = true;
  EXPECT_THROW(manager.openDataSource(config(DriverID::qdrant, true), std::nullopt, false), DataSourceError);
  EXPECT_THROW(manager.openKeyValue(config(DriverID::redis, true), std::nullopt, false), DriverError);
  EXPECT_EQ(tunnelTargets.size(), 2u);
  // Index 1 is the key-value attempt, because the document attempt came first. Both tunnels were
  // opened before the driver refused, so the manager has to close them itself.
  EXPECT_EQ(tunnelTargets[1], (std::pair<std::string, int>{"store.example", 6379}));
  EXPECT_EQ(tunnelsClosed.load(), 2);
  EXPECT_EQ(manager.openSessionCount(), 0u);
}

TEST_F(SessionFamilies, EveryFamilyReportsItsTestTheSameWay) {
  for (auto driver : {DriverID::qdrant, DriverID::redis}) {
    auto& behaviour = driver == DriverID::redis ? keys() : documents();
    SCOPED_TRACE(std::string(rawValue(driver)));
    // The tunnel counter is shared by both passes and would otherwise start the second one at 1.
    behaviour.closes = 0;
    tunnelsClosed = 0;

    auto plain = manager.testReport(config(driver, false));
    EXPECT_EQ(steps(plain), (std::vector<std::pair<Step, bool>>{{Step::connect, true}, {Step::ping, true}}));
    EXPECT_TRUE(plain.succeeded());
    EXPECT_EQ(behaviour.closes.load(), 1);  // opened, pinged, closed

    behaviour.pingAnswer = false;
    auto silent = manager.testReport(config(driver, true));
    EXPECT_EQ(steps(silent),
              (std::vector<std::pair<Step, bool>>{{Step::tunnel, true}, {Step::connect, true}, {Step::ping, false}}));
    EXPECT_EQ(silent.errorMessage, "Connection opened but ping failed");
    // Counts on from the plain report: 1 close there and 1 here, so a connection whose ping fails
    // is closed as well.
    EXPECT_EQ(behaviour.closes.load(), 2);
    EXPECT_EQ(tunnelsClosed.load(), 1);

    // Stays set for the rest of this pass. The ping step is then absent from the report, not
    // listed as failed.
    behaviour.refuse = true;
    auto refused = manager.testReport(config(driver, false));
    EXPECT_EQ(steps(refused), (std::vector<std::pair<Step, bool>>{{Step::connect, false}}));
    EXPECT_EQ(refused.errorMessage, "Connection failed: refused");

    auto noHost = config(driver, true);
    // Without a host the tunnel step fails before the driver is asked, which is why the message is
    // about the host and not "refused".
    noHost.host.reset();
    auto unreachable = manager.testReport(noHost);
    EXPECT_EQ(steps(unreachable), (std::vector<std::pair<Step, bool>>{{Step::tunnel, false}}));
    EXPECT_EQ(unreachable.errorMessage, "Connection failed: Missing host");
    EXPECT_EQ(manager.openSessionCount(), 0u);
  }
}

TEST_F(SessionFamilies, UnregisteredEnginesAreNamed) {
  for (auto driver : {DriverID::mongodb, DriverID::elasticsearch}) {
    auto c = config(driver, false);
    try {
      manager.openDataSource(c, std::nullopt, false);
      // Leaves the test at once by returning, not by throwing, so the handler below does not catch
      // it.
      FAIL();
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), "Driver " + std::string(rawValue(driver)) + " is not registered");
    }
    // The report does not throw for a missing driver but carries the same text as its error
    // message.
    EXPECT_EQ(manager.testReport(c).errorMessage, "Driver " + std::string(rawValue(driver)) + " is not registered");
  }
  auto sql = config(DriverID::postgres, false);
  EXPECT_THROW(manager.openKeyValue(sql, std::nullopt, false), std::exception);  // postgres is no key-value engine
}
