// The window's alerts over a real model: the changed host key, Save SQL and a failed action.
#include <QApplication>
#include <QAbstractButton>
#include <QLineEdit>
#include <fstream>

#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelUI/Views/Shell/WindowAlerts.h"
#include "WindowShellFixture.h"

namespace orvel::testing {
namespace {

// The message is compared whole, so any change of wording has to be made here too.
TEST(WindowAlertTexts, HostKeyMessageAndTrimming) {
  HostKeyChange change{"dbhost", 22, "SHA256:A", "SHA256:B"};
  EXPECT_EQ(hostKeyChangeMessage(change).toStdString(),
            "The host key for this server differs from the one you trusted before. Continue only if you expected "
            "this \xE2\x80\x94 for example, the server was reinstalled. Otherwise the connection may be "
            "intercepted.\n\ndbhost:22\nTrusted: SHA256:A\nNew: SHA256:B");
  struct Case {
    const char* in;
    const char* out;
  };
  // Only spaces and tabs at the ends go: inner spaces stay, a blank name becomes empty, and
  // newlines are kept.
  const Case cases[] = {{"  Weekly  ", "Weekly"}, {"\tA b\t", "A b"}, {"   ", ""}, {"\nX\n", "\nX\n"}};
  for (const auto& c : cases) EXPECT_EQ(trimmedSpacesAndTabs(c.in), c.out);
}

// A PostgreSQL stand-in whose server presents a changed SSH host key, as the tunnel reports it.
class ChangedHostKeyDriver : public DatabaseDriver {
 public:
  // Takes the id that the test profile names, so connecting that profile ends up in this class.
  DriverID id() const override { return DriverID::postgres; }
  std::string displayName() const override { return "Changed host key"; }
  Capabilities capabilities() const override { return sqlite_.capabilities(); }
  const SQLDialect& dialect() const override { return sqlite_.dialect(); }
  // Every attempt fails the same way, a retry after trusting the key included, which the reconnect
  // test relies on.
  std::shared_ptr<DriverConnection> connect(const ConnectionConfig&) const override {
    throw DriverError::sshHostKeyChanged("127.0.0.1", 2222, "SHA256:old", "SHA256:new");
  }

 private:
  // Used only for its capabilities and dialect; it never opens a database.
  SQLiteDriver sqlite_;
};

class WindowAlerts : public WindowShellTest {
 protected:
  // Port 5432 is the database's. The key change names 2222, the SSH server's, and that is the port
  // recorded when the key is trusted.
  ConnectionProfile tunnelledProfile() {
    ConnectionProfile profile;
    profile.id = Uuid::random();
    profile.driverID = "postgres";
    profile.name = "Behind SSH";
    profile.host = "127.0.0.1";
    profile.port = 5432;
    profile.createdAt = std::chrono::system_clock::now();
    return profile;
  }
  // Connects to the stand-in and waits for the alert.
  QMessageBox* hostKeyAlert(const ConnectionProfile& profile) {
    view->connectProfile(profile);
    // An EXPECT, because gtest's ASSERT macros work only in functions returning void; callers
    // assert the returned alert instead.
    EXPECT_TRUE(pumpUntil([&] { return !model->connection().isConnecting(); }));
    settle();
    return shown<QMessageBox>("hostKeyAlert");
  }
  // A file that does not exist reads as an empty string, so "" means that no key was recorded.
  std::string knownHostsText() {
    std::ifstream in(dir / "known_hosts");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// Cancel has to clear both the pending key change and the profile kept for the retry, or a later
// trust could still go through.
TEST_F(WindowAlerts, HostKeyChangeIsAskedAndCancelTrustsNothing) {
  DriverRegistry::registerDriver<ChangedHostKeyDriver>();
  auto profile = tunnelledProfile();
  saveProfile(profile);
  auto* alert = hostKeyAlert(profile);
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->text(), "SSH host key changed");
  EXPECT_EQ(alert->informativeText(), hostKeyChangeMessage(*model->connection().hostKeyChange()));
  // The failed connection leaves its error message as well; the alert does not replace it.
  EXPECT_TRUE(model->connection().errorMessage());
  button(alert, "Cancel")->click();
  settle();
  EXPECT_FALSE(model->connection().hostKeyChange());
  EXPECT_FALSE(model->connection().admitTrustChangedHostKey());  // the retry profile went too
  EXPECT_EQ(knownHostsText(), "");
  EXPECT_FALSE(shown<QMessageBox>("hostKeyAlert"));
}

TEST_F(WindowAlerts, TrustingRecordsTheNewKeyAndReconnects) {
  DriverRegistry::registerDriver<ChangedHostKeyDriver>();
  auto profile = tunnelledProfile();
  saveProfile(profile);
  auto* alert = hostKeyAlert(profile);
  ASSERT_TRUE(alert);
  button(alert, "Trust New Key & Reconnect")->click();
  // One line per host: address, port and fingerprint, separated by tabs. It is read straight after
  // the click, without pumping, so the key must be written before the reconnect gets going.
  EXPECT_EQ(knownHostsText(), "127.0.0.1\t2222\tSHA256:new\n");
  // The reconnect runs the full connection path again, which meets the stand-in again.
  EXPECT_TRUE(pumpUntil(
      [&] { return !model->connection().isConnecting() && model->connection().hostKeyChange().has_value(); }));
  settle();
  EXPECT_TRUE(shown<QMessageBox>("hostKeyAlert"));
}

// Goes through the cases that must not ask, then a blank name, a real one, and a tab that is
// already linked to a saved query.
TEST_F(WindowAlerts, SaveSQLAsksForANameAndSavesTheTrimmedName) {
  // Nothing to save: no tab, a blank editor, a table-less tool tab.
  view->beginSaveSQL();
  model->tabs().newEditorTab("  \n ");
  view->beginSaveSQL();
  model->tabs().openTool(WorkspaceToolKind::history);
  view->beginSaveSQL();
  settle();
  // One check covers all three attempts above, as any of them would have left the alert showing.
  EXPECT_FALSE(shown("saveSQLAlert"));

  model->tabs().newEditorTab("SELECT 42");
  view->beginSaveSQL();
  settle();
  auto* alert = shown("saveSQLAlert");
  ASSERT_TRUE(alert);
  auto* name = alert->findChild<QLineEdit*>("saveSQLName");
  EXPECT_EQ(name->text(), "");  // "Untitled" starts empty
  EXPECT_EQ(name->placeholderText(), "Name");
  // Three spaces trim to nothing: Save then closes the alert but stores no query, and the tab
  // stays unlinked, so the next attempt asks again.
  name->setText("   ");
  button(alert, "Save")->click();
  settle();
  EXPECT_TRUE(model->library().loadSavedQueries().empty());
  EXPECT_FALSE(view->state().showSaveSQL());

  view->beginSaveSQL();
  settle();
  // Looked up again, since the first alert has been closed and its pointer must not be reused.
  alert = shown("saveSQLAlert");
  ASSERT_TRUE(alert);
  alert->findChild<QLineEdit*>("saveSQLName")->setText("  Weekly  ");
  button(alert, "Save")->click();
  settle();
  ASSERT_EQ(model->library().loadSavedQueries().size(), 1u);
  EXPECT_EQ(model->library().loadSavedQueries()[0].name, "Weekly");
  // The tab takes the trimmed name as its title too.
  EXPECT_EQ(model->tabs().activeTab()->title(), "Weekly");
  // The tab is now linked: saving again updates the query and asks nothing.
  model->tabs().activeTab()->editor()->text = u"SELECT 43";
  view->beginSaveSQL();
  settle();
  EXPECT_FALSE(shown("saveSQLAlert"));
  // Still entry 0, now with the new text: the query was updated in place under its old name.
  EXPECT_EQ(model->library().loadSavedQueries()[0].sql, "SELECT 43");
}

// The alert follows the model's error value: setting it shows the alert, and OK clears it.
TEST_F(WindowAlerts, AFailedActionIsShownUntilDismissed) {
  model->schema().setQuickActionError(std::string("Could not drop table t"));
  settle();
  auto* alert = shown<QMessageBox>("actionErrorAlert");
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->text(), "Couldn't complete the action");
  EXPECT_EQ(alert->informativeText(), "Could not drop table t");
  button(alert, "OK")->click();
  settle();
  EXPECT_FALSE(model->schema().quickActionError());
  // A second error after the dismissal must open an alert again, with its own text and not the
  // first one's.
  model->schema().setQuickActionError(std::string("Again"));
  settle();
  ASSERT_TRUE(shown<QMessageBox>("actionErrorAlert"));
  EXPECT_EQ(shown<QMessageBox>("actionErrorAlert")->informativeText(), "Again");
}

}  // namespace
}  // namespace orvel::testing
