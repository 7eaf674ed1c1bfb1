/*
 * Checks how ConnectionManager opens, tests and closes sessions, and how SchemaCatalog caches a
 * schema listing, with fakes in place of real databases and SSH servers. The fixture installs a
 * tunnel opener that notes each requested target and a connect hook that can refuse, so a case can
 * follow one open from config to tunnel to driver. Tunnels and fake connections count their
 * closes, which is how ownership and cleanup are verified. The fake driver's state and the default
 * tunnel opener outlive a single case, so they must be reset or set again around the cases that
 * change them.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "FakeDriver.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/SchemaCatalog.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelTunnel/KnownHostsStore.h"
#include "OrvelTunnel/SSHTunnel.h"

using namespace orvel;
using namespace orvel::testing;
using Step = ConnectionTestReport::Step;

namespace {

// Counts every close() call instead of latching after the first, so an expected count of 1 also
// proves that the tunnel was not closed twice. The counter is borrowed from the fixture and must
// outlive the tunnel.
struct FakeTunnel : Tunnel {
  int port;
  std::atomic<int>* closedCount;
  explicit FakeTunnel(int p, std::atomic<int>* closed) : port(p), closedCount(closed) {}
  int localPort() const override { return port; }
  void close() override { ++*closedCount; }
};

class ConnectionManagerTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each case, but the fake driver's state is shared. Without
  // this reset, a refusing hook or recorded configs from one case would leak into the next.
  void SetUp() override {
    DriverRegistry::registerDriver<FakeDriver>();
    auto& state = fakeDriverState();
    std::lock_guard lock(state.mutex);
    state.connect = nullptr;
    state.connectedWith.clear();
  }
  ConnectionConfig postgres() {
    ConnectionConfig c;
    c.driver = DriverID::postgres;
    c.name = "pg";
    c.host = "db.example";
    return c;
  }
  // The SSH variant differs from postgres() only in its ssh field, so differences in behaviour
  // between the two come from tunnelling alone.
  ConnectionConfig viaSSH() {
    auto c = postgres();
    c.ssh = SSHConfig{"bastion", 22, "me", std::nullopt, std::nullopt, std::nullopt};
    return c;
  }
  // The opener captures the fixture, so the manager must not use it after the case ends. The fixed
  // local port 40123 differs from the database port, which lets a case tell the two endpoints
  // apart.
  void installTunnel(ConnectionManager& m) {
    m.setTunnelOpener([this](const SSHConfig&, const std::string& host, int port) {
      tunnelTargets.emplace_back(host, port);
      return std::make_shared<FakeTunnel>(40123, &tunnelsClosed);
    });
  }
  // Takes effect for connects made after this call; SetUp removes it again before the next case.
  void refuseConnections() {
    auto& state = fakeDriverState();
    std::lock_guard lock(state.mutex);
    state.connect = [](const ConnectionConfig&) -> std::shared_ptr<DriverConnection> {
      throw DriverError::connectionFailed("refused");
    };
  }
  std::vector<std::pair<std::string, int>> tunnelTargets;
  std::atomic<int> tunnelsClosed{0};
};

}  // namespace

TEST_F(ConnectionManagerTest, OpensSeparateSessionsAndClosesThemOneByOne) {
  ConnectionManager manager;
  auto a = manager.open(postgres(), std::nullopt, false, true);
  auto b = manager.open(postgres(), Uuid::random(), true, false);
  EXPECT_NE(a.id, b.id);
  EXPECT_NE(a.connection, b.connection);
  EXPECT_EQ(b.driverDisplayName, "Fake");
  EXPECT_TRUE(b.isProduction);
  EXPECT_FALSE(b.recordHistory);
  EXPECT_TRUE(b.capabilities.transactions);
  EXPECT_EQ(manager.openSessionCount(), 2u);
  manager.close(a.id);
  manager.close(a.id);  // a second close does nothing
  EXPECT_EQ(std::static_pointer_cast<FakeConnection>(a.connection)->closeCount.load(), 1);
  EXPECT_EQ(std::static_pointer_cast<FakeConnection>(b.connection)->closeCount.load(), 0);
  manager.closeAll();
  EXPECT_EQ(std::static_pointer_cast<FakeConnection>(b.connection)->closeCount.load(), 1);
  EXPECT_EQ(manager.openSessionCount(), 0u);
  // Closing an id that closeAll has already handled, and closing an empty manager, must leave the
  // count at 1.
  manager.close(b.id);
  manager.closeAll();
  EXPECT_EQ(std::static_pointer_cast<FakeConnection>(b.connection)->closeCount.load(), 1);
}

TEST_F(ConnectionManagerTest, UnregisteredDriver) {
  ConnectionManager manager;
  auto config = postgres();
  // Relies on no driver being registered for sqlserver in this test process; the fixture registers
  // only FakeDriver.
  config.driver = DriverID::sqlserver;
  try {
    manager.open(config, std::nullopt, false, true);
    FAIL();
  } catch (const DriverError& e) {
    EXPECT_EQ(e.kind(), DriverError::Kind::unsupported);
    EXPECT_EQ(e.description(), "Unsupported: Driver sqlserver is not registered");
  }
  // testReport returns the failure instead of throwing. It has no steps because nothing was
  // attempted, and its message lacks the "Unsupported: " prefix that open's error carries.
  auto report = manager.testReport(config);
  EXPECT_TRUE(report.steps.empty());
  EXPECT_FALSE(report.succeeded());
  EXPECT_EQ(report.errorMessage, "Driver sqlserver is not registered");
}

TEST_F(ConnectionManagerTest, TunnelledOpenPointsTheDriverAtTheLocalEnd) {
  ConnectionManager manager;
  installTunnel(manager);
  auto session = manager.open(viaSSH(), std::nullopt, false, true);
  ASSERT_EQ(tunnelTargets.size(), 1u);
  // The config sets no port, so 5432 is filled in before the opener is called.
  EXPECT_EQ(tunnelTargets[0], (std::pair<std::string, int>{"db.example", 5432}));
  auto& state = fakeDriverState();
  ASSERT_EQ(state.connectedWith.size(), 1u);
  EXPECT_EQ(state.connectedWith[0].host, "127.0.0.1");
  EXPECT_EQ(state.connectedWith[0].port, 40123);
  // The driver's copy has ssh removed, since it already points at the tunnel's local end.
  EXPECT_FALSE(state.connectedWith[0].ssh);
  EXPECT_EQ(session.config.host, "db.example");  // the session shows the real endpoint
  EXPECT_TRUE(session.config.ssh);
  ASSERT_TRUE(session.tunnel);
  manager.close(session.id);
  EXPECT_EQ(tunnelsClosed.load(), 1);
}

TEST_F(ConnectionManagerTest, MissingHostFailsBeforeAnySSH) {
  ConnectionManager manager;
  installTunnel(manager);
  auto config = viaSSH();
  config.host.reset();
  try {
    manager.open(config, std::nullopt, false, true);
    FAIL();
  } catch (const DriverError& e) {
    EXPECT_EQ(e.description(), "Connection failed: Missing host");
  }
  EXPECT_TRUE(tunnelTargets.empty());
  auto report = manager.testReport(config);
  ASSERT_EQ(report.steps.size(), 1u);
  // A missing host is charged to the tunnel step when SSH is configured, although the opener was
  // not called by open above.
  EXPECT_EQ(report.steps[0].step, Step::tunnel);
  EXPECT_FALSE(report.steps[0].passed);
  EXPECT_EQ(report.errorMessage, "Connection failed: Missing host");
}

TEST_F(ConnectionManagerTest, RefusedConnectionClosesTheTunnelFirst) {
  ConnectionManager manager;
  installTunnel(manager);
  refuseConnections();
  EXPECT_THROW(manager.open(viaSSH(), std::nullopt, false, true), DriverError);
  EXPECT_EQ(tunnelsClosed.load(), 1);
  EXPECT_EQ(manager.openSessionCount(), 0u);
}

TEST_F(ConnectionManagerTest, ConnectionTestSteps) {
  ConnectionManager manager;
  installTunnel(manager);
  // Reduces a report to step and outcome pairs, so one comparison checks which steps ran, their
  // order and their results.
  auto steps = [](const ConnectionTestReport& r) {
    std::vector<std::pair<Step, bool>> out;
    for (const auto& s : r.steps) out.emplace_back(s.step, s.passed);
    return out;
  };
  auto plain = manager.testReport(postgres());
  EXPECT_EQ(steps(plain), (std::vector<std::pair<Step, bool>>{{Step::connect, true}, {Step::ping, true}}));
  EXPECT_TRUE(plain.succeeded());
  EXPECT_NO_THROW(manager.test(postgres()));

  auto tunnelled = manager.testReport(viaSSH());
  EXPECT_EQ(steps(tunnelled),
            (std::vector<std::pair<Step, bool>>{{Step::tunnel, true}, {Step::connect, true}, {Step::ping, true}}));
  // A connection test cleans up after itself: its tunnel is closed and no session stays behind.
  EXPECT_EQ(tunnelsClosed.load(), 1);
  EXPECT_EQ(manager.openSessionCount(), 0u);

  // The case keeps its own pointer to the connection so it can read closeCount after the manager
  // has finished with it.
  auto silent = std::make_shared<FakeConnection>();
  silent->pingAnswer = false;
  {
    auto& state = fakeDriverState();
    std::lock_guard lock(state.mutex);
    state.connect = [silent](const ConnectionConfig&) { return silent; };
  }
  auto unanswered = manager.testReport(viaSSH());
  EXPECT_EQ(steps(unanswered),
            (std::vector<std::pair<Step, bool>>{{Step::tunnel, true}, {Step::connect, true}, {Step::ping, false}}));
  EXPECT_EQ(unanswered.errorMessage, "Connection opened but ping failed");
  // Read before manager.test below, which gets the same connection from the hook and would disturb
  // the count.
  EXPECT_EQ(silent->closeCount.load(), 1);
  try {
    manager.test(postgres());
    FAIL();
  } catch (const DriverError& e) {
    EXPECT_EQ(e.description(), "Connection failed: Connection opened but ping failed");
  }

  refuseConnections();
  auto refused = manager.testReport(postgres());
  // A failed connect ends the report, so there is no ping entry, not even a failed one.
  EXPECT_EQ(steps(refused), (std::vector<std::pair<Step, bool>>{{Step::connect, false}}));
  EXPECT_EQ(refused.errorMessage, "Connection failed: refused");
}

TEST_F(ConnectionManagerTest, NoTunnelOpenerIsAClearError) {
  ConnectionManager manager;
  // The default is static and shared by all managers; this one has no opener of its own to use
  // instead.
  ConnectionManager::setDefaultTunnelOpener(nullptr);
  try {
    manager.open(viaSSH(), std::nullopt, false, true);
    FAIL();
  } catch (const DriverError& e) {
    EXPECT_EQ(e.kind(), DriverError::Kind::connectionFailed);
  }
  // Later cases in this process tunnel for real.
  ConnectionManager::setDefaultTunnelOpener([](const SSHConfig& ssh, const std::string& host, int port) {
    return std::shared_ptr<Tunnel>(SSHTunnel::open(ssh, host, port, KnownHostsStore::standard()));
  });
}

namespace {
// The table name carries the fetch number, so a name tells which fetch a list came from: "t2" is
// the second.
struct CountingIntrospector : Introspector {
  std::atomic<int> fetches{0};
  std::atomic<bool> fail{false};
  std::vector<DatabaseInfo> databases() override { return {}; }
  std::vector<SchemaObject> objects(const std::optional<std::string>& container) override {
    EXPECT_FALSE(container);
    // Counted before the failure check, so a failed fetch uses up a number too.
    ++fetches;
    if (fail) throw DriverError::queryFailed("gone");
    return {{SchemaObjectKind::table, "t" + std::to_string(fetches.load()), std::nullopt}};
  }
  TableDetail tableDetail(const TableRef& t) override { return {t, {}, {}, {}}; }
  TableStats tableStats(const TableRef&) override { return {}; }
  std::string ddl(const SchemaObject& o) override { return "DDL " + o.name; }
};
struct RecordingSink : SchemaSnapshotSink {
  std::vector<std::pair<std::optional<Uuid>, std::vector<SchemaObject>>> calls;
  void recordSnapshot(const std::optional<Uuid>& p, const std::vector<SchemaObject>& o) override {
    calls.emplace_back(p, o);
  }
};
}  // namespace

TEST(SchemaCatalog, CachesRefreshesAndKeepsTheCacheOnFailure) {
  auto connection = std::make_shared<FakeConnection>();
  auto introspector = std::make_shared<CountingIntrospector>();
  connection->introspectorValue = introspector;
  Session session;
  session.connection = connection;
  session.profileID = Uuid::random();
  auto sink = std::make_shared<RecordingSink>();
  SchemaCatalog catalog(session, sink);

  EXPECT_EQ(catalog.objects(false)[0].name, "t1");
  EXPECT_EQ(catalog.objects(false)[0].name, "t1");
  EXPECT_EQ(introspector->fetches.load(), 1);
  EXPECT_EQ(sink->calls.size(), 1u);
  EXPECT_EQ(sink->calls[0].first, session.profileID);

  EXPECT_EQ(catalog.objects(true)[0].name, "t2");  // forced: fetches and records even if unchanged
  EXPECT_EQ(sink->calls.size(), 2u);

  introspector->fail = true;
  // This is fetch 3. It throws to the caller, records no snapshot and leaves the cached list in
  // place.
  EXPECT_THROW(catalog.objects(true), DriverError);
  EXPECT_EQ(sink->calls.size(), 2u);
  EXPECT_EQ(catalog.objects(false)[0].name, "t2");  // the earlier list survived

  introspector->fail = false;
  catalog.invalidate();
  // After invalidate even an unforced call must fetch. The name is t4, not t3, because the failed
  // fetch took number 3.
  EXPECT_EQ(catalog.objects(false)[0].name, "t4");
  EXPECT_EQ(sink->calls.size(), 3u);
  EXPECT_EQ(catalog.ddl({SchemaObjectKind::view, "v", std::nullopt}), "DDL v");

  // The copy shares the connection and its introspector, so the fetch count carries on; the checks
  // below look at size and calls rather than names.
  Session noProfile = session;
  noProfile.profileID.reset();
  // A null sink is accepted: objects are still fetched and returned.
  SchemaCatalog withoutSink(noProfile, nullptr);
  EXPECT_EQ(withoutSink.objects(false).size(), 1u);
  auto sink2 = std::make_shared<RecordingSink>();
  SchemaCatalog anonymous(noProfile, sink2);
  anonymous.objects(false);
  ASSERT_EQ(sink2->calls.size(), 1u);
  // Without a profile the snapshot is still recorded, with an empty id.
  EXPECT_FALSE(sink2->calls[0].first);
}
