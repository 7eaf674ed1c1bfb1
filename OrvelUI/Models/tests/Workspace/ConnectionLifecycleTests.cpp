// Connecting a window to stored profiles and files, and closing the connection.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "OrvelCore/DiagnosticLog.h"

#include "OrvelPlatform/Unicode.h"
#include "OrvelStore/KeychainService.h"
#include "OrvelUI/Models/tests/Workspace/WorkspaceFixture.h"

namespace orvel::testing {
namespace {

using Kind = KeychainService::SecretKind;

// Drives a workspace model through connecting, failing, switching and disconnecting on small
// SQLite files, then checks the session, tabs, secret reads and stored records that result.
// Several tests write profiles straight to the store and then call reloadProfiles before
// connecting. Work that ends later is awaited by pumping until a callback or a condition holds.
// Open sessions are counted through the shared ConnectionManager, so those checks compare with a
// count taken earlier in the same test. A second fixture goes through the keychain itself and
// follows one password from saving to deletion.
class ConnectionLifecycle : public WorkspaceTest {};

TEST_F(ConnectionLifecycle, ConnectsFromStoredProfileReadingItsThreeSecretsAndRestoringEditorTabs) {
  auto file =
      makeDatabase("app.sqlite", "CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT); CREATE VIEW v AS SELECT 1;");
  auto profile = sqliteProfile(file, "App");
  model->store()->save(profile);
  secrets->savePassword("db-secret", Kind::database, profile.id);
  auto base = std::chrono::system_clock::now();
  for (int i = 0; i < 3; ++i) {
    // The start times lie one second apart, so the records have a definite order: i = 2 is the
    // latest, and its title, "Tab 2", is the one expected to be active after the restore.
    EditorSessionRecord record{Uuid::random(), profile.id, "Tab " + std::to_string(i), "SELECT " + std::to_string(i),
                               base + std::chrono::seconds(i), std::nullopt, std::nullopt};
    model->store()->saveEditorSession(record);
  }
  model->connection().reloadProfiles();

  connect(profile);

  ASSERT_TRUE(model->connection().session()) << model->connection().errorMessage().value_or("");
  EXPECT_EQ(model->connection().activeProfileID(), profile.id);
  EXPECT_FALSE(model->connection().isConnecting());
  // The comparison covers order as well as content: database, ssh, then sshPassphrase, once each.
  // The two SSH kinds are asked for although only a database password was saved and the driver is
  // SQLite.
  EXPECT_EQ(secrets->readsOf(profile.id), (std::vector<Kind>{Kind::database, Kind::ssh, Kind::sshPassphrase}));
  EXPECT_EQ(model->connection().session()->config.password, "db-secret");
  EXPECT_EQ(model->connection().connectionTitle(), "App \u2014 " + model->connection().session()->driverDisplayName);
  // The table users and the view v both count as objects.
  EXPECT_EQ(model->connection().objects().size(), 2u);
  ASSERT_EQ(model->tabs().tabs().size(), 3u);
  ASSERT_EQ(model->tabs().groups().size(), 1u);
  EXPECT_EQ(model->tabs().groups()[0].tabIDs.size(), 3u);
  EXPECT_EQ(model->tabs().activeTab()->title(), "Tab 2");
  // The counter matches the three restored tabs instead of starting again from zero.
  EXPECT_EQ(model->tabs().editorCounter(), 3);
}

TEST_F(ConnectionLifecycle, ASecondAttemptWhileOneRunsChangesNothing) {
  auto profile = sqliteProfile(makeDatabase("a.sqlite", "CREATE TABLE t (x);"));
  // Takes the connecting state by hand and never finishes it, which stands for an attempt still
  // under way. The second call has to be refused for as long as that state is held.
  ASSERT_TRUE(model->connection().beginConnect());
  EXPECT_FALSE(model->connection().beginConnect());
  bool called = false;
  model->connection().connect(profile, false, [&] { called = true; });
  // The completion callback is expected not to run, so there is no condition to pump for. Settling
  // gives a wrongly started attempt the chance to show itself before the checks.
  settle();
  EXPECT_FALSE(called);
  EXPECT_TRUE(model->connection().isConnecting());
  EXPECT_FALSE(model->connection().session());
  // The refusal comes before the secrets are touched: no read is recorded for this profile.
  EXPECT_TRUE(secrets->readsOf(profile.id).empty());
}

TEST_F(ConnectionLifecycle, ProfilesOfUnregisteredFamiliesReportTheDriver) {
  struct Case {
    std::string driverID;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{{"redis", "Driver redis is not registered"},
                                         {"mongodb", "Driver mongodb is not registered"},
                                         {"qdrant", "Driver qdrant is not registered"}}) {
    // The file path is empty, yet the expected error names the driver and not the file. Only
    // driverID differs between the cases.
    auto profile = sqliteProfile("", "X");
    profile.driverID = c.driverID;
    connect(profile);
    EXPECT_EQ(model->connection().errorMessage(), c.message) << c.driverID;
    EXPECT_FALSE(model->connection().isConnecting());
    EXPECT_FALSE(model->connection().activeProfileID());
  }
}

TEST_F(ConnectionLifecycle, ProductionComesFromTheStoredProfileExactly) {
  auto file = makeDatabase("p.sqlite", "CREATE TABLE t (x);");
  struct Case {
    std::optional<std::string> envColor;
    bool production;
  };
  // The match is exact and case-sensitive: "production" marks the session, while "Production" and
  // a missing value do not.
  for (const auto& c : std::vector<Case>{{"production", true}, {"Production", false}, {std::nullopt, false}}) {
    auto profile = sqliteProfile(file);
    profile.envColor = c.envColor;
    // Each round stores its own profile first, because the flag is taken from the stored profile.
    // From the second round on, connecting also replaces the session left by the round before.
    model->store()->save(profile);
    model->connection().reloadProfiles();
    connect(profile);
    ASSERT_TRUE(model->connection().session());
    EXPECT_EQ(model->connection().isProductionSession(), c.production) << c.envColor.value_or("none");
    EXPECT_EQ(model->connection().session()->isProduction, c.production);
  }
}

TEST_F(ConnectionLifecycle, FailedOpenLeavesNoSessionAndTheError) {
  // SQLite can create a missing file but not a missing directory, so a path below "missing" makes
  // the open fail.
  auto profile = sqliteProfile((dir / "missing" / "nope.sqlite").string());
  connect(profile);
  EXPECT_FALSE(model->connection().session());
  EXPECT_FALSE(model->connection().activeProfileID());
  ASSERT_TRUE(model->connection().errorMessage());
  // An ordinary open failure must not be presented as a changed host key, which would call for a
  // different answer from the user.
  EXPECT_FALSE(model->connection().hostKeyChange());
  EXPECT_EQ(model->connection().connectionTitle(), "DizuvAD");
}

TEST_F(ConnectionLifecycle, AFailedSwitchKeepsTheOpenSessionAndItsTabsUntilPutAway) {
  auto good = sqliteProfile(makeDatabase("good.sqlite", "CREATE TABLE t (x);"), "Good");
  connect(good);
  ASSERT_TRUE(model->connection().session());
  model->tabs().newEditorTab("SELECT 1");
  // Both counts are taken while the good session is open. Equal counts afterwards show that the
  // failed switch neither closed that session nor left a second one behind.
  const auto tabs = model->tabs().tabs().size();
  const auto sessions = ConnectionManager::shared().openSessionCount();

  auto bad = sqliteProfile((dir / "missing" / "nope.sqlite").string(), "Bad");
  model->store()->save(bad);
  model->connection().reloadProfiles();
  connect(bad);

  ASSERT_TRUE(model->connection().session());
  EXPECT_EQ(model->connection().session()->config.filePath, good.filePath);
  EXPECT_EQ(model->connection().activeProfileID(), good.id);
  EXPECT_EQ(model->tabs().tabs().size(), tabs);
  // The single object is table t of good.sqlite, so the object list still belongs to the session
  // that stayed open.
  EXPECT_EQ(model->connection().objects().size(), 1u);
  ASSERT_TRUE(model->connection().errorMessage());
  ASSERT_TRUE(model->connection().failedConnect());
  // The failure is tied to the profile that was tried, while activeProfileID goes on naming the
  // one in use. The two differ until the error is dismissed.
  EXPECT_EQ(model->connection().failedConnect()->profileID, bad.id);
  ASSERT_TRUE(model->connection().failedProfile());
  EXPECT_EQ(model->connection().failedProfile()->name, "Bad");
  EXPECT_EQ(ConnectionManager::shared().openSessionCount(), sessions);

  // Dismissing clears the message and the remembered attempt together, and leaves the connection
  // as it was.
  model->connection().dismissConnectError();
  EXPECT_FALSE(model->connection().errorMessage());
  EXPECT_FALSE(model->connection().failedConnect());
  EXPECT_EQ(model->connection().activeProfileID(), good.id);

  // A file opened without a profile is remembered by its path, to be tried again.
  const auto missing = (dir / "gone.sqlite").string();
  bool ended = false;
  // The path goes one level below gone.sqlite, which does not exist, so this open fails as well.
  // The callback still runs on failure, which is what ends the pump.
  model->connection().openSQLiteFile(missing + "/x", false, [&] { ended = true; });
  ASSERT_TRUE(pump([&] { return ended; }));
  ASSERT_TRUE(model->connection().failedConnect());
  EXPECT_FALSE(model->connection().failedConnect()->profileID);
  EXPECT_EQ(model->connection().failedConnect()->filePath, missing + "/x");
  EXPECT_TRUE(model->connection().session());
}

TEST_F(ConnectionLifecycle, TheDiagnosticsLogHasConnectsFailuresAndDisconnectsWithoutSecrets) {
  auto good = sqliteProfile(makeDatabase("logged.sqlite", "CREATE TABLE t (x);"), "Logged");
  model->store()->save(good);
  secrets->savePassword("pw-never-logged-7f3", Kind::database, good.id);
  auto bad = sqliteProfile((dir / "missing" / "logged.sqlite").string(), "Missing");
  model->connection().reloadProfiles();
  auto other = sqliteProfile(makeDatabase("other.sqlite", "CREATE TABLE u (y);"), "Other");
  model->store()->save(other);
  model->connection().reloadProfiles();
  connect(good);
  ASSERT_TRUE(model->connection().session());
  connect(bad);
  connect(other);  // switching profile closes the first session
  ASSERT_TRUE(model->connection().session());
  model->connection().disconnect();
  auto& log = DiagnosticLog::shared();
  // The log is read back through a separate file stream, so entries still held by the logger have
  // to be written out first.
  log.flush();
  std::stringstream read;
  read << std::ifstream(log.filePath()).rdbuf();
  const auto text = read.str();
  // Entries carry the profile ID in upper case and find is case-sensitive. Searching by ID also
  // ties each match to a profile of this test.
  const auto goodID = good.id.uppercaseString(), badID = bad.id.uppercaseString();
  EXPECT_NE(text.find("workspace connected driver=sqlite profile=" + goodID), std::string::npos) << text;
  // A failure is logged by its kind, never by the server's or the system's text.
  EXPECT_NE(text.find("workspace connect failed driver=sqlite profile=" + badID + " error=connectionFailed\n"),
            std::string::npos) << text;
  EXPECT_EQ(text.find((dir / "missing").string()), std::string::npos) << text;
  const auto otherID = other.id.uppercaseString();
  const auto goodClosed = text.find("workspace disconnected driver=sqlite profile=" + goodID);
  const auto otherOpened = text.find("workspace connected driver=sqlite profile=" + otherID);
  EXPECT_NE(goodClosed, std::string::npos) << text;
  // On a switch the old session's disconnect is logged ahead of the new session's connect. The
  // failed attempt in between did not close the first session.
  EXPECT_LT(goodClosed, otherOpened) << text;
  EXPECT_NE(text.find("workspace disconnected driver=sqlite profile=" + otherID), std::string::npos) << text;
  EXPECT_EQ(text.find("pw-never-logged-7f3"), std::string::npos);
  EXPECT_EQ(text.find("CREATE TABLE"), std::string::npos);
}

TEST_F(ConnectionLifecycle, DisconnectClosesTheSessionAndEveryTabAndPane) {
  auto profile = sqliteProfile(makeDatabase("d.sqlite", "CREATE TABLE t (x);"));
  connect(profile);
  ASSERT_TRUE(model->connection().session());
  model->tabs().newEditorTab("SELECT 1");
  model->tabs().splitFocusedGroup(false);
  // Sets a selection beforehand, so that the checks after disconnecting can tell what is cleared
  // from what is kept.
  model->connection().setSelectedObjectIDs({"x"});
  auto before = ConnectionManager::shared().openSessionCount();

  model->connection().disconnect();

  EXPECT_FALSE(model->connection().session());
  EXPECT_FALSE(model->connection().activeProfileID());
  EXPECT_TRUE(model->tabs().tabs().empty());
  EXPECT_TRUE(model->tabs().groups().empty());
  EXPECT_TRUE(model->tabs().layoutRows().empty());
  EXPECT_EQ(model->tabs().focusedGroupID(), "");
  EXPECT_FALSE(model->connection().selectedObjectID());
  // Only the single selected object reads as empty after disconnecting; the set of selected IDs
  // keeps its "x".
  EXPECT_EQ(model->connection().selectedObjectIDs(), std::set<std::string>{"x"});
  EXPECT_TRUE(model->connection().objects().empty());
  // The model's own state is checked straight after the call, but the manager may drop the session
  // later, so the count is pumped until it is one lower.
  EXPECT_TRUE(pump([&] { return ConnectionManager::shared().openSessionCount() == before - 1; }));
  // The editor sessions stay stored for the next connection.
  EXPECT_EQ(model->store()->editorSessions(profile.id).size(), 2u);
}

TEST_F(ConnectionLifecycle, DisconnectRollsBackAnOpenTransactionBeforeClosing) {
  auto file = makeDatabase("tx.sqlite", "CREATE TABLE t (x INTEGER);");
  connect(sqliteProfile(file));
  // Keeps its own reference to the transaction object. The model swaps in another one on
  // disconnect, and this one is still needed to see the old transaction end.
  auto transaction = model->connection().transaction();
  bool set = false;
  transaction->setAutoCommit(false, *model->connection().session(), [&](bool) { set = true; });
  ASSERT_TRUE(pump([&] { return set; }));
  model->tabs().newEditorTab("INSERT INTO t VALUES (1)");
  model->tabs().runFocusedEditor(true);
  // Waits for the insert to have finished inside an open transaction. Disconnecting earlier could
  // meet a statement still running, or no transaction to roll back.
  ASSERT_TRUE(pump([&] { return transaction->isActive() && !model->tabs().activeTab()->editor()->isRunning() &&
                                !model->tabs().activeTab()->editor()->results.empty(); }));
  auto openBefore = ConnectionManager::shared().openSessionCount();
  model->connection().disconnect();
  EXPECT_NE(model->connection().transaction(), transaction);
  // The rollback comes before the close, so once the count has dropped the old transaction must
  // already be inactive.
  ASSERT_TRUE(pump([&] { return ConnectionManager::shared().openSessionCount() == openBefore - 1; }));
  EXPECT_FALSE(transaction->isActive());
  // The insert was rolled back: a fresh connection sees no row.
  connect(sqliteProfile(file));
  model->tabs().newEditorTab("SELECT count(*) FROM t");
  model->tabs().runFocusedEditor(true);
  auto document = model->tabs().activeTab()->editor();
  ASSERT_TRUE(pump([&] { return !document->isRunning() && !document->results.empty(); }));
  // A finished run does not mean that the rows have reached the buffer, hence the second wait.
  // count(*) yields one row even for an empty table, so rowCount is 1 and the value in it is 0; a
  // committed insert would give 1.
  ASSERT_TRUE(pump([&] { return document->results[0].buffer->rowCount() == 1; }));
  EXPECT_EQ(document->results[0].buffer->rows()[0][0], OrvelValue::fromInt(0));
}

TEST_F(ConnectionLifecycle, OpeningAFileWithoutProfileKeysNothingToAProfile) {
  auto file = makeDatabase("plain.sqlite", "CREATE TABLE t (x);");
  bool finished = false;
  model->connection().openSQLiteFile(file, false, [&] { finished = true; });
  ASSERT_TRUE(pump([&] { return finished; }));
  ASSERT_TRUE(model->connection().session());
  EXPECT_FALSE(model->connection().activeProfileID());
  // Without a profile the session is named after the last part of the path, and the backup key
  // below uses that same name.
  EXPECT_EQ(model->connection().session()->config.name, "plain.sqlite");
  EXPECT_EQ(model->administration().backupKey(), "plain.sqlite");
}

TEST_F(ConnectionLifecycle, TestingAConfigurationLeavesTheWindowAlone) {
  auto file = makeDatabase("test.sqlite", "CREATE TABLE t (x);");
  std::optional<ConnectionTestReport> report;
  model->connection().testConnection(ConnectionConfig::sqlite(file), [&](ConnectionTestReport r) { report = r; });
  ASSERT_TRUE(pump([&] { return report.has_value(); }));
  EXPECT_TRUE(report->succeeded()) << report->errorMessage.value_or("");
  EXPECT_FALSE(model->connection().session());
  EXPECT_FALSE(model->connection().isConnecting());

  ConnectionConfig redis;
  redis.driver = DriverID::redis;
  // Empties the first report; otherwise has_value would hold at once and the second wait would end
  // on the old result.
  report.reset();
  model->connection().testConnection(redis, [&](ConnectionTestReport r) { report = r; });
  ASSERT_TRUE(pump([&] { return report.has_value(); }));
  // An unregistered driver is reported before a single step is recorded, and the callback still
  // delivers a report.
  EXPECT_TRUE(report->steps.empty());
  EXPECT_EQ(report->errorMessage, "Driver redis is not registered");
}

TEST_F(ConnectionLifecycle, TrustingWithoutAPendingChangeReturnsNothing) {
  EXPECT_FALSE(model->connection().admitTrustChangedHostKey());
}

// The real keychain of scripts/test-services: secrets saved through the model are read
// back when connecting, and deleting the profile removes them.
class WorkspaceKeychain : public WorkspaceTest {
 protected:
  // The base SetUp runs first because storePath and confirmer are used below. A variable that is
  // set but empty counts as missing. A failed ASSERT leaves SetUp, and GoogleTest then skips the
  // test body.
  void SetUp() override {
    WorkspaceTest::SetUp();
    for (const char* variable : {"DBUS_SESSION_BUS_ADDRESS", "DIZUVAD_TEST_KEYRING"}) {
      const char* value = std::getenv(variable);
      ASSERT_TRUE(value && *value) << variable << " is not set: run scripts/test-services start DIR and source DIR/env";
    }
    // Replaces the model from the base fixture with one on the same store path that is given only
    // the confirmer and null for the other services.
    model = WorkspaceViewModel::make(storePath, WorkspaceServices{nullptr, confirmer, nullptr, nullptr});
  }
};

TEST_F(WorkspaceKeychain, SavedSecretsReachTheConnectionAndLeaveWithTheProfile) {
  auto profile = sqliteProfile(makeDatabase("k.sqlite", "CREATE TABLE t (x);"));
  bool saved = false;
  model->connection().save(profile, ConnectionSecrets{"kc-pass", std::nullopt, std::nullopt, std::nullopt},
                           [&] { saved = true; });
  ASSERT_TRUE(pump([&] { return saved; }));
  // Reads through KeychainService and not through the model, which proves that the password really
  // reached the keychain before the connection uses it.
  EXPECT_EQ(KeychainService::readPassword(Kind::database, profile.id), "kc-pass");
  connect(profile);
  ASSERT_TRUE(model->connection().session());
  EXPECT_EQ(model->connection().session()->config.password, "kc-pass");
  bool deleted = false;
  model->connection().deleteProfile(profile, [&] { deleted = true; });
  ASSERT_TRUE(pump([&] { return deleted; }));
  // Deleting the profile in use also ends its session, besides removing the stored password.
  EXPECT_FALSE(model->connection().session());
  EXPECT_FALSE(KeychainService::readPassword(Kind::database, profile.id));
}

}  // namespace
}  // namespace orvel::testing
