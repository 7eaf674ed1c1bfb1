// A connect that waits on a server can be abandoned: Disconnect frees the window at once,
// and what the attempt opens after that is closed again and never shown. Closing a
// session whose server froze does not wait for it, and Disconnect with a transaction open
// closes the server's session too, whether or not the server answers the rollback. A
// statement stopped on a frozen server breaks the session: the next run says so at once
// and the window reconnects. MariaDB runs one process for every session, so its cases
// freeze the whole server, briefly.
#include <algorithm>
#include <cstdlib>
#include <thread>

#include "OrvelPlatform/testing/TestEnvironment.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverMySQL/MySQLDriverConnection.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelDriverPostgres/PostgresDriverConnection.h"
#include "OrvelCore/QueryService.h"
#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/testing/FrozenProcess.h"
#include "OrvelPlatform/testing/SilentListener.h"
#include "OrvelStore/KeychainService.h"
#include "OrvelUI/Models/tests/Workspace/WorkspaceFixture.h"

namespace orvel::testing {
namespace {

using namespace std::chrono_literals;
using Kind = KeychainService::SecretKind;

using orvel::testing::requiredEnv;

class ConnectAttempt : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    DriverRegistry::registerDriver<PostgresDriver>();
    settle();
    sessionsBefore = ConnectionManager::shared().openSessionCount();
  }
  ConnectionProfile postgresProfile(const std::string& host, int port) {
    ConnectionProfile profile;
    profile.id = Uuid::random();
    profile.driverID = "postgres";
    profile.name = "Remote";
    profile.host = host;
    profile.port = port;
    profile.username = "nobody";
    profile.tlsMode = "disable";
    profile.createdAt = std::chrono::system_clock::now();
    return profile;
  }
  // The window is free: a SQLite file opens at once and becomes the session.
  void opensAFile() {
    auto file = makeDatabase("after.sqlite", "CREATE TABLE t (x);");
    bool opened = false;
    model->connection().openSQLiteFile(file, false, [&] { opened = true; });
    ASSERT_TRUE(pump([&] { return opened; }));
    ASSERT_TRUE(model->connection().session()) << model->connection().errorMessage().value_or("");
    EXPECT_EQ(model->connection().session()->config.filePath, file);
  }
  // Nothing of the abandoned attempt shows, and it left no session open.
  void nothingOfTheAttemptRemains(const std::string& file) {
    EXPECT_EQ(model->connection().session()->config.filePath, file);
    EXPECT_FALSE(model->connection().errorMessage());
    EXPECT_FALSE(model->connection().isConnecting());
    EXPECT_FALSE(model->connection().activeProfileID());
    EXPECT_TRUE(pump([&] { return ConnectionManager::shared().openSessionCount() == sessionsBefore + 1; }));
  }
  // Turns auto-commit off and runs a statement, so the window holds an open transaction.
  // The test keeps no reference to the transaction controller: the window's is the only one.
  void openTransaction() {
    bool set = false;
    model->connection().transaction()->setAutoCommit(false, *model->connection().session(), [&](bool) { set = true; });
    ASSERT_TRUE(pump([&] { return set; }));
    model->tabs().newEditorTab("SELECT 1");
    model->tabs().runFocusedEditor(true);
    ASSERT_TRUE(pump([&] {
      auto document = model->tabs().activeTab()->editor();
      return model->connection().transaction()->isActive() && !document->isRunning() && !document->results.empty();
    }));
  }
  // Polls `done` (which asks the server) until it holds, for at most 10 s.
  static bool within10s(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }
  std::size_t sessionsBefore = 0;
};

TEST_F(ConnectAttempt, DisconnectDuringAnAttemptFreesTheWindowAtOnce) {
  auto silent = std::make_unique<SilentListener>();
  bool attemptEnded = false;
  ASSERT_TRUE(model->connection().beginConnect());
  model->connection().connect(postgresProfile("127.0.0.1", silent->port()), true, [&] { attemptEnded = true; });
  ASSERT_TRUE(pump([&] { return silent->acceptedCount() == 1; }));  // waiting on the server now

  model->connection().disconnect();
  EXPECT_FALSE(model->connection().isConnecting());
  opensAFile();
  const auto file = *model->connection().session()->config.filePath;

  silent.reset();  // the server goes away: the abandoned attempt fails now
  ASSERT_TRUE(pump([&] { return attemptEnded; }));
  settle();
  nothingOfTheAttemptRemains(file);
}

TEST_F(ConnectAttempt, CancellingASwitchToAServerThatDoesNotAnswerKeepsTheOpenSession) {
  opensAFile();
  const auto file = *model->connection().session()->config.filePath;
  model->tabs().newEditorTab("SELECT 1");
  const auto tabs = model->tabs().tabs().size();
  auto silent = std::make_unique<SilentListener>();
  bool attemptEnded = false;
  ASSERT_TRUE(model->connection().beginConnect());
  model->connection().connect(postgresProfile("127.0.0.1", silent->port()), true, [&] { attemptEnded = true; });
  ASSERT_TRUE(pump([&] { return silent->acceptedCount() == 1; }));
  // While it waits the working session is still there, and stays when the attempt is called off.
  EXPECT_EQ(model->connection().session()->config.filePath, file);
  model->connection().abandonConnect();
  EXPECT_FALSE(model->connection().isConnecting());
  EXPECT_EQ(model->tabs().tabs().size(), tabs);

  silent.reset();
  ASSERT_TRUE(pump([&] { return attemptEnded; }));
  settle();
  nothingOfTheAttemptRemains(file);
  EXPECT_EQ(model->tabs().tabs().size(), tabs);
}

TEST_F(ConnectAttempt, AbandonedWithNothingRunningChangesNothing) {
  model->connection().abandonConnect();
  EXPECT_FALSE(model->connection().isConnecting());
  EXPECT_TRUE(model->connection().beginConnect());
  model->connection().abandonConnect();
  EXPECT_FALSE(model->connection().isConnecting());
  EXPECT_TRUE(model->connection().beginConnect());  // a fresh attempt may begin
}

// The real server of scripts/test-services, frozen with SIGSTOP while the window waits.
class WorkspaceFrozenServer : public ConnectAttempt {
 protected:
  ConnectionProfile realProfile() {
    auto profile = postgresProfile(requiredEnv("DIZUVAD_TEST_PG_HOST"), std::atoi(requiredEnv("DIZUVAD_TEST_PG_PORT").c_str()));
    profile.username = requiredEnv("DIZUVAD_TEST_PG_USER");
    profile.database = requiredEnv("DIZUVAD_TEST_PG_DATABASE");
    secrets->savePassword(requiredEnv("DIZUVAD_TEST_PG_PASSWORD"), Kind::database, profile.id);
    return profile;
  }
  static pid_t postmaster() {
    return FrozenProcess::pidFromFile(requiredEnv("DIZUVAD_TEST_SERVICES_DIR") + "/pg/postmaster.pid");
  }
  // The server's own backend of the window's session.
  std::int32_t sessionBackend() {
    auto* postgres = dynamic_cast<PostgresDriverConnection*>(model->connection().session()->connection.get());
    if (!postgres || !postgres->debugBackendPID()) throw std::runtime_error("no backend pid");
    return *postgres->debugBackendPID();
  }
  // A connection of the test's own to the server.
  static ConnectionConfig observerConfig() { return testPostgresConfig("observer"); }
  // The backends among `pids` that the server still lists, seen from a connection of the test's own.
  std::vector<std::int32_t> stillListed(const std::vector<std::int32_t>& pids) {
    PostgresDriverConnection observer(observerConfig());
    std::vector<std::int32_t> listed;
    for (const auto& row : observer.queryAll("SELECT pid FROM pg_stat_activity"))
      if (std::find(pids.begin(), pids.end(), row[0].intValue()) != pids.end())
        listed.push_back(static_cast<std::int32_t>(row[0].intValue()));
    return listed;
  }
  // Whether `backend` runs a statement starting with `start` now.
  bool serverRuns(std::int32_t backend, const std::string& start) {
    PostgresDriverConnection observer(observerConfig());
    auto rows = observer.queryAll("SELECT query FROM pg_stat_activity WHERE state = 'active' AND pid = " +
                                  std::to_string(backend));
    return !rows.empty() && !rows[0][0].isNull() && rows[0][0].textValue().starts_with(start);
  }
  // Waits until none of `pids` is listed by the server any more.
  bool goneFromTheServer(const std::vector<std::int32_t>& pids) {
    return within10s([&] { return stillListed(pids).empty(); });
  }
};

TEST_F(WorkspaceFrozenServer, DisconnectWithATransactionOpenClosesTheServerSession) {
  const auto profile = realProfile();
  for (bool frozenServer : {false, true}) {
    SCOPED_TRACE(frozenServer ? "the session's backend frozen" : "the server answering");
    connect(profile);
    ASSERT_TRUE(model->connection().session()) << model->connection().errorMessage().value_or("");
    openTransaction();
    const auto backend = sessionBackend();
    const auto before = ConnectionManager::shared().openSessionCount();
    std::unique_ptr<FrozenProcess> frozen;
    if (frozenServer) frozen = std::make_unique<FrozenProcess>(backend);

    const auto started = std::chrono::steady_clock::now();
    model->connection().disconnect();
    EXPECT_TRUE(pump([&] { return ConnectionManager::shared().openSessionCount() == before - 1; }));
    // An answering server's rollback is awaited, then the session closes at once; only a
    // server that does not answer it is waited for until the limit.
    if (!frozenServer) {
      EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    }
    frozen.reset();  // the backend sees its connection closed once it runs again
    EXPECT_TRUE(goneFromTheServer({backend})) << "backend " << backend << " is still open";
  }
}

TEST_F(WorkspaceFrozenServer, RepeatedDisconnectsWithATransactionOpenLeaveNoServerSession) {
  const auto profile = realProfile();
  const auto before = ConnectionManager::shared().openSessionCount();
  std::vector<std::int32_t> backends;
  for (int round = 0; round < 20; ++round) {
    connect(profile);
    ASSERT_TRUE(model->connection().session()) << model->connection().errorMessage().value_or("");
    openTransaction();
    backends.push_back(sessionBackend());
    model->connection().disconnect();
  }
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(pump([&] { return ConnectionManager::shared().openSessionCount() == before; }));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);  // none waited for the rollback limit
  EXPECT_TRUE(goneFromTheServer(backends)) << stillListed(backends).size() << " of 20 backends still open";
}

TEST_F(WorkspaceFrozenServer, AnAttemptThatCompletesAfterBeingAbandonedLeavesNothing) {
  auto profile = realProfile();
  bool attemptEnded = false;
  {
    FrozenProcess frozen(postmaster());
    ASSERT_TRUE(model->connection().beginConnect());
    model->connection().connect(profile, true, [&] { attemptEnded = true; });
    loop->runUntil([] { return false; }, 300ms);  // the attempt reaches the server and waits
    model->connection().disconnect();
    EXPECT_FALSE(model->connection().isConnecting());
    opensAFile();
  }  // SIGCONT: the server answers the abandoned attempt, which now connects
  const auto file = *model->connection().session()->config.filePath;
  ASSERT_TRUE(pump([&] { return attemptEnded; }));
  settle();
  nothingOfTheAttemptRemains(file);
}

TEST_F(WorkspaceFrozenServer, OpeningAFileOverASessionFrozenMidStreamTakesUnderASecond) {
  connect(realProfile());
  ASSERT_TRUE(model->connection().session()) << model->connection().errorMessage().value_or("");
  auto* postgres = dynamic_cast<PostgresDriverConnection*>(model->connection().session()->connection.get());
  ASSERT_TRUE(postgres && postgres->debugBackendPID());
  model->tabs().newEditorTab("SELECT g, pg_sleep(0.001) FROM generate_series(1, 200000) g");
  model->tabs().runFocusedEditor(true);
  auto document = model->tabs().activeTab()->editor();
  ASSERT_TRUE(pump([&] { return !document->results.empty() && document->results[0].buffer->rowCount() > 0; }));

  // Freezing the session's own backend leaves the server to the other tests.
  FrozenProcess frozen(*postgres->debugBackendPID());
  // Opening the file closes the frozen session first; that close must not wait for it.
  const auto started = std::chrono::steady_clock::now();
  opensAFile();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  frozen.thaw();
  EXPECT_TRUE(waitForDetachedWork(10s));  // the cancel sent on close ends before the test does
}

TEST_F(WorkspaceFrozenServer, AfterStopOnAFrozenServerTheNextRunSaysTheSessionIsBrokenAndReconnecting) {
  auto profile = realProfile();
  model->store()->save(profile);
  model->connection().reloadProfiles();
  connect(profile);
  ASSERT_TRUE(model->connection().session()) << model->connection().errorMessage().value_or("");
  const auto backend = sessionBackend();
  // A statement that cannot end by itself before the backend is frozen, whatever the
  // editor's automatic row limit.
  model->tabs().newEditorTab("SELECT pg_sleep(30)");
  model->tabs().runFocusedEditor(true);
  auto document = model->tabs().activeTab()->editor();
  ASSERT_TRUE(pump([&] { return serverRuns(backend, "SELECT pg_sleep"); }));

  {
    FrozenProcess frozen(backend);
    model->connection().cancelCurrentQuery();  // Stop: the server cannot answer it
    ASSERT_TRUE(pump([&] { return !document->isRunning(); }));
    EXPECT_FALSE(model->connection().isSessionBroken());  // not yet: the server gets a moment

    // The next run fails within the grace instead of waiting for the server.
    document->text = u"SELECT 1";
    const auto stopped = document->results.back().buffer;
    const auto started = std::chrono::steady_clock::now();
    model->tabs().runFocusedEditor(true);
    ASSERT_TRUE(pump([&] {
      return !document->results.empty() && document->results.back().buffer != stopped &&
             document->results.back().buffer->state().kind != ResultBuffer::State::Kind::running;
    }));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
    const auto& state = document->results.back().buffer->state();
    EXPECT_EQ(state.kind, ResultBuffer::State::Kind::failed);
    EXPECT_EQ(state.message, DriverError::connectionLost(QueryService::brokenSessionReason).description());
    EXPECT_TRUE(model->connection().isSessionBroken());

    // Reconnecting opens a fresh session while the old server process is still frozen.
    const auto old = model->connection().session()->id;
    bool reconnected = false;
    model->connection().reconnect([&] { reconnected = true; });
    ASSERT_TRUE(pump([&] { return reconnected; }));
    ASSERT_TRUE(model->connection().session()) << model->connection().errorMessage().value_or("");
    EXPECT_NE(model->connection().session()->id, old);
    EXPECT_FALSE(model->connection().isSessionBroken());
    EXPECT_NE(sessionBackend(), backend);
  }
  model->tabs().newEditorTab("SELECT 1");
  model->tabs().runFocusedEditor(true);
  auto fresh = model->tabs().activeTab()->editor();
  ASSERT_TRUE(pump([&] { return !fresh->isRunning() && !fresh->results.empty(); }));
  EXPECT_EQ(fresh->results.back().buffer->state().kind, ResultBuffer::State::Kind::complete);
  EXPECT_TRUE(waitForDetachedWork(10s));
}


// The same faults on the MariaDB server of scripts/test-services.
class WorkspaceFrozenServerMariaDB : public ConnectAttempt {
 protected:
  void SetUp() override {
    ConnectAttempt::SetUp();
    DriverRegistry::registerDriver<MySQLDriver>();
  }
  static ConnectionConfig serverConfig() {
    ConnectionConfig config;
    config.driver = DriverID::mysql;
    config.host = requiredEnv("DIZUVAD_TEST_MYSQL_HOST");
    config.port = std::atoi(requiredEnv("DIZUVAD_TEST_MYSQL_PORT").c_str());
    config.username = requiredEnv("DIZUVAD_TEST_MYSQL_USER");
    config.password = requiredEnv("DIZUVAD_TEST_MYSQL_PASSWORD");
    config.database = requiredEnv("DIZUVAD_TEST_MYSQL_DATABASE");
    config.tlsMode = TLSMode::disable;
    return config;
  }
  ConnectionProfile realProfile() {
    const auto config = serverConfig();
    auto profile = postgresProfile(*config.host, *config.port);
    profile.driverID = "mysql";
    profile.username = *config.username;
    profile.database = *config.database;
    secrets->savePassword(*config.password, Kind::database, profile.id);
    return profile;
  }
  static pid_t server() {
    return FrozenProcess::pidFromFile(requiredEnv("DIZUVAD_TEST_SERVICES_DIR") + "/mysql/mariadbd.pid");
  }
  // The server's id of the window's session.
  std::uint64_t sessionID() {
    auto* mysql = dynamic_cast<MySQLDriverConnection*>(model->connection().session()->connection.get());
    if (!mysql || !mysql->connectionID()) throw std::runtime_error("no connection id");
    return *mysql->connectionID();
  }
  // The sessions among `ids` that SHOW PROCESSLIST still lists, seen from a connection of the test's own.
  std::vector<std::uint64_t> stillListed(const std::vector<std::uint64_t>& ids) {
    auto observer = MySQLDriverConnection::open(serverConfig());
    std::vector<std::uint64_t> listed;
    for (const auto& row : observer->queryAll("SHOW PROCESSLIST")) {
      const auto id = static_cast<std::uint64_t>(row[0].intValue());
      if (std::find(ids.begin(), ids.end(), id) != ids.end()) listed.push_back(id);
    }
    observer->close();
    return listed;
  }
  bool goneFromTheServer(const std::vector<std::uint64_t>& ids) {
    return within10s([&] { return stillListed(ids).empty(); });
  }
  // Whether the server runs a statement starting with `start` on the window's session now.
  bool serverRuns(const std::string& start) {
    auto observer = MySQLDriverConnection::open(serverConfig());
    auto rows = observer->queryAll("SELECT INFO FROM information_schema.PROCESSLIST WHERE ID = " +
                                   std::to_string(sessionID()));
    observer->close();
    return !rows.empty() && !rows[0][0].isNull() && rows[0][0].textValue().starts_with(start);
  }
};

TEST_F(WorkspaceFrozenServerMariaDB, DisconnectWithATransactionOpenClosesTheServerSession) {
  const auto profile = realProfile();
  for (bool frozenServer : {false, true}) {
    SCOPED_TRACE(frozenServer ? "the server frozen" : "the server answering");
    connect(profile);
    ASSERT_TRUE(model->connection().session()) << model->connection().errorMessage().value_or("");
    openTransaction();
    const auto id = sessionID();
    const auto before = ConnectionManager::shared().openSessionCount();
    std::unique_ptr<FrozenProcess> frozen;
    if (frozenServer) frozen = std::make_unique<FrozenProcess>(server());

    const auto started = std::chrono::steady_clock::now();
    model->connection().disconnect();
    EXPECT_TRUE(pump([&] { return ConnectionManager::shared().openSessionCount() == before - 1; }));
    if (!frozenServer) {
      EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    }
    frozen.reset();  // the server sees the connection closed once it runs again
    EXPECT_TRUE(goneFromTheServer({id})) << "session " << id << " is still open";
  }
  EXPECT_TRUE(waitForDetachedWork(20s));
}

TEST_F(WorkspaceFrozenServerMariaDB, RepeatedDisconnectsWithATransactionOpenLeaveNoServerSession) {
  const auto profile = realProfile();
  const auto before = ConnectionManager::shared().openSessionCount();
  std::vector<std::uint64_t> ids;
  for (int round = 0; round < 20; ++round) {
    connect(profile);
    ASSERT_TRUE(model->connection().session()) << model->connection().errorMessage().value_or("");
    openTransaction();
    ids.push_back(sessionID());
    model->connection().disconnect();
  }
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(pump([&] { return ConnectionManager::shared().openSessionCount() == before; }));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);  // none waited for the rollback limit
  EXPECT_TRUE(goneFromTheServer(ids)) << stillListed(ids).size() << " of 20 sessions still open";
}

TEST_F(WorkspaceFrozenServerMariaDB, AfterStopOnAFrozenServerTheNextRunSaysTheSessionIsBrokenAndReconnecting) {
  auto profile = realProfile();
  model->store()->save(profile);
  model->connection().reloadProfiles();
  connect(profile);
  ASSERT_TRUE(model->connection().session()) << model->connection().errorMessage().value_or("");
  const auto id = sessionID();
  model->tabs().newEditorTab("SELECT SLEEP(30)");
  model->tabs().runFocusedEditor(true);
  auto document = model->tabs().activeTab()->editor();
  ASSERT_TRUE(pump([&] { return serverRuns("SELECT SLEEP"); }));
  {
    FrozenProcess frozen(server());
    const auto stopAsked = std::chrono::steady_clock::now();
    model->connection().cancelCurrentQuery();  // Stop: the server cannot answer it
    EXPECT_LT(std::chrono::steady_clock::now() - stopAsked, 500ms);
    ASSERT_TRUE(pump([&] { return !document->isRunning(); }));
    EXPECT_FALSE(model->connection().isSessionBroken());  // not yet: the server gets a moment

    // The next run fails within the grace instead of waiting for the server.
    document->text = u"SELECT 1";
    const auto stopped = document->results.back().buffer;
    const auto started = std::chrono::steady_clock::now();
    model->tabs().runFocusedEditor(true);
    ASSERT_TRUE(pump([&] {
      return !document->results.empty() && document->results.back().buffer != stopped &&
             document->results.back().buffer->state().kind != ResultBuffer::State::Kind::running;
    }));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
    const auto& state = document->results.back().buffer->state();
    EXPECT_EQ(state.kind, ResultBuffer::State::Kind::failed);
    EXPECT_EQ(state.message, DriverError::connectionLost(QueryService::brokenSessionReason).description());
    EXPECT_TRUE(model->connection().isSessionBroken());
  }
  // Once the server runs again, reconnecting replaces the session with a fresh one and
  // the old one leaves the server.
  const auto old = model->connection().session()->id;
  bool reconnected = false;
  model->connection().reconnect([&] { reconnected = true; });
  ASSERT_TRUE(pump([&] { return reconnected; }));
  ASSERT_TRUE(model->connection().session()) << model->connection().errorMessage().value_or("");
  EXPECT_NE(model->connection().session()->id, old);
  EXPECT_FALSE(model->connection().isSessionBroken());
  EXPECT_NE(sessionID(), id);
  EXPECT_TRUE(goneFromTheServer({id})) << "session " << id << " is still open";

  model->tabs().newEditorTab("SELECT 1");
  model->tabs().runFocusedEditor(true);
  auto fresh = model->tabs().activeTab()->editor();
  ASSERT_TRUE(pump([&] { return !fresh->isRunning() && !fresh->results.empty(); }));
  EXPECT_EQ(fresh->results.back().buffer->state().kind, ResultBuffer::State::Kind::complete);
  EXPECT_TRUE(waitForDetachedWork(20s));
}

}  // namespace
}  // namespace orvel::testing
