// A connect that waits on a server can be abandoned: Disconnect frees the window at once,
// and what the attempt opens after that is closed again and never shown. Closing a
// session whose server froze does not wait for it.
#include <cstdlib>

#include "OrvelPlatform/testing/TestEnvironment.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelDriverPostgres/PostgresDriverConnection.h"
#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/testing/FrozenProcess.h"
#include "OrvelPlatform/testing/SilentListener.h"
#include "OrvelStore/KeychainService.h"
#include "OrvelUI/Models/tests/WorkspaceFixture.h"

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
};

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

}  // namespace
}  // namespace orvel::testing
