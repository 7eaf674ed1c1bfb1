// The backup tab and the user panels through real widgets: opened from the toolbar and
// the menu record as a user would, over real SQLite files and the PostgreSQL server.
#include <gtest/gtest.h>

#include <fstream>

#include <sqlite3.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/QueryService.h"
#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelUI/Views/Administration/BackupManagerView.h"
#include "OrvelUI/Views/Administration/BackupSheet.h"
#include "OrvelUI/Views/Administration/DataSourceUserManagementView.h"
#include "OrvelUI/Views/Administration/UserDesignerSheet.h"
#include "OrvelUI/Views/Administration/UserManagementView.h"
#include "OrvelUI/Views/Common/SharedControls.h"
#include "OrvelUI/Views/Shell/WorkspaceToolbar.h"
#include "WindowShellFixture.h"

namespace orvel::testing {
namespace {

// Both helpers that wait return null when what they wait for never turns up, so each test asserts
// on the result before using it.
class BackupTab : public WindowShellTest {
 protected:
  // The window is shown first because a child of a hidden window never reports isVisible(). The
  // pointer is set inside the polled condition, so what comes back is the view found by the last
  // poll.
  BackupManagerView* openBackupTab() {
    view->show();
    view->toolbar()->backupButton()->click();
    settle();
    BackupManagerView* manager = nullptr;
    pumpUntil([&] { return (manager = view->findChild<BackupManagerView*>()) && manager->isVisible(); });
    return manager;
  }
  // New Backup, as a user clicks it: the sheet opens once the catalogue is read.
  BackupSheet* openNewBackupSheet(BackupManagerView* manager) {
    manager->button("backupNew")->click();
    pumpUntil([&] { return manager->newBackupSheet() != nullptr; });
    return manager->newBackupSheet();
  }
  // Matches on the start of the item's text, since further lines follow the file name. Callers
  // pass the name with its extension: "nightly.sql" then does not match "nightly.partial.sql". The
  // item belongs to the list widget, so it is looked up again after an action that may refill the
  // list.
  QListWidgetItem* listed(BackupManagerView* manager, const QString& name) {
    QListWidgetItem* found = nullptr;
    pumpUntil([&] {
      for (int i = 0; i < manager->list()->count(); ++i)
        if (manager->list()->item(i)->text().startsWith(name)) found = manager->list()->item(i);
      return found != nullptr;
    });
    return found;
  }
};

// One backup goes through its whole life here: made from a chosen table, restored over an emptied
// table, then deleted. The later counts rest on the two rows of items and on notes being left out.
TEST_F(BackupTab, BackUpRestoreAndDeleteThroughTheTab) {
  auto file = makeDatabase("shop.sqlite", "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT);"
                                          "INSERT INTO items VALUES (1, 'pen'), (2, 'ink');");
  openDatabase(file);
  ASSERT_TRUE(model->connection().session());
  auto* manager = openBackupTab();
  ASSERT_TRUE(manager);
  // Nothing is selected in the list yet, and Restore needs a selected backup, while New Backup
  // does not.
  EXPECT_FALSE(manager->button("backupRestore")->isEnabled());
  EXPECT_TRUE(manager->button("backupNew")->isEnabled());

  // A table made outside the window after it connected is offered too.
  sqlite3* outside = nullptr;
  // A raw SQLite handle of its own, so the window's connection is not told of the new table.
  ASSERT_EQ(sqlite3_open(file.c_str(), &outside), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(outside, "CREATE TABLE notes(id INTEGER PRIMARY KEY)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(outside);
  auto* sheet = openNewBackupSheet(manager);
  ASSERT_TRUE(sheet);
  // One table from makeDatabase and one made from outside. A catalogue remembered from the time of
  // connecting would give 1.
  ASSERT_EQ(sheet->list()->count(), 2);
  QStringList offered{sheet->list()->item(0)->text(), sheet->list()->item(1)->text()};
  EXPECT_EQ(offered.filter("notes").size(), 1) << offered.join(", ").toStdString();
  // With notes unchecked only items is backed up, which is why the restore below counts a single
  // statement.
  for (int i = 0; i < sheet->list()->count(); ++i)
    if (sheet->list()->item(i)->text().contains("notes")) sheet->list()->item(i)->setCheckState(Qt::Unchecked);
  // A name of spaces alone counts as no name, so Create stays off.
  sheet->nameField()->setText("  ");
  EXPECT_FALSE(sheet->createButton()->isEnabled());
  sheet->nameField()->setText("before change");
  // Without the structure the script holds no CREATE TABLE, which would fail on restore because
  // items still exists.
  sheet->structureToggle()->setChecked(false);
  sheet->createButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return manager->newBackupSheet() == nullptr; })) << "the sheet did not close";
  auto* item = listed(manager, "before change.sql");
  ASSERT_TRUE(item);

  // Data only: restoring into the live table adds nothing new but runs every insert.
  model->connection().session()->connection->execute("DELETE FROM items").next();
  manager->list()->setCurrentItem(item);
  ASSERT_TRUE(manager->button("backupRestore")->isEnabled());
  int asked = 0;
  // The confirm callback stands where a dialog would ask, so the test answers without one.
  // Returning true lets the restore go on, and the counter shows that the question came exactly
  // once.
  manager->confirm = [&](const QString& question, const QString&) {
    ++asked;
    EXPECT_TRUE(question.contains("overwritten"));
    return true;
  };
  manager->button("backupRestore")->click();
  ASSERT_TRUE(pumpUntil([&] { return !manager->isRestoring(); }));
  EXPECT_EQ(asked, 1);
  // The count is of statements, not rows: the two rows of items come back through one INSERT.
  EXPECT_EQ(manager->statusLabel()->text(), "Ran 1 statement, 0 failed.");
  // The result arrives as a stream of events, and the loop takes the value only from those of kind
  // rows. A count(*) gives one row of one column, hence [0][0].
  auto rows = model->connection().session()->connection->execute("SELECT count(*) FROM items");
  std::int64_t count = 0;
  while (auto event = rows.next())
    if (event->kind() == ResultEvent::Kind::rows) count = event->rowBatch()[0][0].intValue();
  // The table was emptied before the restore, so 2 can only come from the backup.
  EXPECT_EQ(count, 2);

  // Declining the delete keeps the file; accepting removes it.
  manager->list()->setCurrentItem(listed(manager, "before change.sql"));
  manager->confirm = [](const QString&, const QString&) { return false; };
  // A declined delete changes nothing that could be waited for, so the events are run first;
  // otherwise the check could pass before a wrong deletion had shown in the list.
  manager->button("backupDelete")->click();
  settle();
  EXPECT_TRUE(listed(manager, "before change.sql"));
  manager->list()->setCurrentItem(listed(manager, "before change.sql"));
  manager->confirm = [](const QString&, const QString&) { return true; };
  manager->button("backupDelete")->click();
  // This was the only backup in the folder, so an empty list means it is gone, and Delete goes off
  // with nothing left to select.
  ASSERT_TRUE(pumpUntil([&] { return manager->list()->count() == 0; }));
  EXPECT_FALSE(manager->button("backupDelete")->isEnabled());
}

// Two passes over the same existing file: the first declines the replacement and the second
// accepts it. A third backup, under a free name, shows that the question depends on the name being
// taken.
TEST_F(BackupTab, ABackupUnderTheNameOfOneThatExistsAsksBeforeReplacingIt) {
  openDatabase(makeDatabase("n.sqlite", "CREATE TABLE t(x); INSERT INTO t VALUES (1);"));
  auto* manager = openBackupTab();
  ASSERT_TRUE(manager);
  const auto file = model->administration().backupDirectory() / "nightly.sql";
  // The file is put straight into the backup folder, so the list learns of it only through
  // refreshBackups(). The temporary stream closes at the end of the statement, so the text is on
  // disk by then.
  std::ofstream(file) << "-- last night's\n";
  model->administration().refreshBackups();
  ASSERT_TRUE(listed(manager, "nightly.sql"));
  // Opens the file anew at each call, so it gives what is on disk at that moment, before or after
  // a replacement.
  auto contents = [&] {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };

  QStringList asked;
  // The order matters: declining first leaves both the old file and the open sheet for the pass
  // that replaces.
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "keep");
    manager->confirm = [&](const QString& question, const QString& action) {
      asked << question + " / " + action;
      return replace;
    };
    // The second pass goes on with the sheet that declining left open; only the first pass has to
    // open one.
    auto* sheet = manager->newBackupSheet() ? manager->newBackupSheet() : openNewBackupSheet(manager);
    ASSERT_TRUE(sheet);
    // The spaces around the name are dropped before it is compared: " nightly " meets nightly.sql,
    // and the question quotes the name without them.
    sheet->nameField()->setText(" nightly ");
    sheet->createButton()->click();
    if (!replace) {
      settle();
      EXPECT_EQ(manager->newBackupSheet(), sheet) << "declining leaves the sheet open";
      EXPECT_EQ(contents(), "-- last night's\n");
    } else {
      ASSERT_TRUE(pumpUntil([&] { return manager->newBackupSheet() == nullptr; }));
      EXPECT_TRUE(contents().starts_with("-- DizuvAD backup")) << contents();
    }
  }
  // QStringList(2, text) is a list of two equal strings, one for each pass, so this also checks
  // that neither pass asked twice.
  EXPECT_EQ(asked, QStringList(2, "A backup named \u201Cnightly\u201D exists. Replace it? / Replace"));

  // A name of its own is not asked about.
  asked.clear();
  ASSERT_TRUE(openNewBackupSheet(manager));
  manager->newBackupSheet()->nameField()->setText("weekly");
  manager->newBackupSheet()->createButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return manager->newBackupSheet() == nullptr; }));
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_TRUE(listed(manager, "weekly.sql"));
}

// The window may go while the New Backup sheet is open (quitting, or a connection that
// replaces this one): the sheet goes with the tab, without touching the tab half gone.
TEST_F(BackupTab, TheWindowGoesWithTheNewBackupSheetOpen) {
  openDatabase(makeDatabase("open.sqlite", "CREATE TABLE t(x);"));
  auto* manager = openBackupTab();
  ASSERT_TRUE(manager);
  // A QPointer turns null by itself when its object is destroyed, so it can still be tested after
  // the window has gone, where a plain pointer would dangle.
  QPointer<BackupSheet> sheet = openNewBackupSheet(manager);
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(sheet->isVisible());
  // No events are run between this and the check, so the sheet has to be destroyed along with the
  // window; a deletion left for the event loop would come too late.
  view.reset();
  EXPECT_TRUE(sheet.isNull());
}

// The same for a document store's user list and its New User sheet.
TEST_F(BackupTab, ADocumentStoresUserListGoesWithItsNewUserSheetOpen) {
  DataSourceUserManagementView::Operations ops;
  // Loading answers at once with an empty result, so the view needs neither a server nor a
  // session. The second callback is not used.
  ops.load = [](auto loaded, auto) { loaded({}); };
  // The view stands alone here, outside the window, and the unique_ptr is its owner; resetting it
  // plays the part of the window going.
  auto users = std::make_unique<DataSourceUserManagementView>(ops);
  users->show();
  users->findChild<QPushButton*>("usersNew")->click();
  QPointer<QWidget> sheet = users->designer();
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(pumpUntil([&] { return sheet->isVisible(); }));
  users.reset();
  EXPECT_TRUE(sheet.isNull());
}

// The script holds one insert that works and one that breaks the UNIQUE column: 2 is new, while 1
// is already in the table.
TEST_F(BackupTab, AFailedRestoreListsTheStatementsThatFailed) {
  openDatabase(makeDatabase("a.sqlite", "CREATE TABLE t(x UNIQUE); INSERT INTO t VALUES (1);"));
  auto* manager = openBackupTab();
  ASSERT_TRUE(manager);
  std::ofstream(model->administration().backupDirectory() / "broken.sql")
      << "INSERT INTO t VALUES (2);\nINSERT INTO t VALUES (1);\n";
  model->administration().refreshBackups();
  auto* item = listed(manager, "broken.sql");
  ASSERT_TRUE(item);
  manager->list()->setCurrentItem(item);
  manager->confirm = [](const QString&, const QString&) { return true; };
  manager->button("backupRestore")->click();
  ASSERT_TRUE(pumpUntil([&] { return !manager->isRestoring(); }));
  // The first number counts only the statements that succeeded: of two in the file, one ran and
  // one failed. The failure did not undo the good one's count.
  EXPECT_EQ(manager->statusLabel()->text(), "Ran 1 statement, 1 failed.");
  // The failures view has to give both the statement and SQLite's reason, whose text names the
  // UNIQUE constraint.
  EXPECT_TRUE(manager->failuresView()->toPlainText().contains("INSERT INTO t VALUES (1)"));
  EXPECT_TRUE(manager->failuresView()->toPlainText().contains("UNIQUE"));
}

// Two files that differ only in ".partial" before the extension show that the mark is drawn from
// the file name, as the content of neither is a real backup.
TEST_F(BackupTab, APartialBackupSaysItIsIncomplete) {
  openDatabase(makeDatabase("p.sqlite", "CREATE TABLE t(x);"));
  auto* manager = openBackupTab();
  ASSERT_TRUE(manager);
  std::ofstream(model->administration().backupDirectory() / "nightly.partial.sql") << "-- cut short\n";
  std::ofstream(model->administration().backupDirectory() / "nightly.sql") << "-- whole\n";
  model->administration().refreshBackups();
  auto* partial = listed(manager, "nightly.partial.sql");
  auto* whole = listed(manager, "nightly.sql");
  ASSERT_TRUE(partial && whole);
  // section('\n', 1) drops the first line, the file name, and keeps the rest, so this checks the
  // line under the name.
  EXPECT_TRUE(partial->text().section('\n', 1).startsWith("Incomplete")) << partial->text().toStdString();
  EXPECT_EQ(partial->toolTip(), "Incomplete SQL backup");
  EXPECT_FALSE(whole->text().contains("Incomplete"));
  EXPECT_EQ(whole->toolTip(), "SQL");
}

// Tests that connect the window by a saved profile to a real server, whose address and account
// come from the environment. The helpers are public because the local Drop structs call them
// through a pointer to this class, which protected access from a derived test would not allow.
class AdministrationServersWindow : public WindowShellTest {
 public:
  // A missing variable marks the test as failed but does not end it. The empty string returned
  // then keeps a null pointer from reaching std::string, which would be undefined.
  std::string env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) ADD_FAILURE() << name << " is not set: start scripts/test-services and source its env file";
    return std::string(value ? value : "");
  }
  // Runs `sql` with psql on `database` of the PostgreSQL test server.
  void psql(const std::string& database, const std::string& sql) {
    // The SQL stands inside double quotes on a shell command line, so a double quote, dollar sign
    // or backtick in it would be read by the shell first and has to be escaped by the caller. The
    // -X option keeps a user's own psql settings out of the run.
    const std::string command = "PGPASSWORD=" + env("DIZUVAD_TEST_PG_PASSWORD") + " psql -X -q -v ON_ERROR_STOP=1 -h " +
                                env("DIZUVAD_TEST_PG_HOST") + " -p " + env("DIZUVAD_TEST_PG_PORT") + " -U " +
                                env("DIZUVAD_TEST_PG_USER") + " -d " + database + " -c \"" + sql + "\" > /dev/null";
    // A fatal assertion in a helper returns from the helper alone; the calling test goes on unless
    // it checks for the failure itself.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // Connects the window to `database` of the PostgreSQL test server.
  void connectPostgres(const std::string& database) {
    DriverRegistry::registerDriver<PostgresDriver>();
    view->show();
    ConnectionProfile profile;
    profile.id = Uuid::random();
    profile.name = "pg";
    profile.driverID = "postgres";
    profile.host = env("DIZUVAD_TEST_PG_HOST");
    profile.port = std::atoi(env("DIZUVAD_TEST_PG_PORT").c_str());
    profile.username = env("DIZUVAD_TEST_PG_USER");
    profile.database = database;
    profile.createdAt = std::chrono::system_clock::now();
    // The password is kept apart from the profile, under the profile's id, so the id must be set
    // before this, and the password saved before the window connects.
    secrets->savePassword(env("DIZUVAD_TEST_PG_PASSWORD"), KeychainService::SecretKind::database, profile.id);
    saveProfile(profile);
    view->connectProfile(profile);
    // The connection is made while events run, so the session appears some time after
    // connectProfile() returns. If it never does, the model's own error message goes into the
    // failure.
    ASSERT_TRUE(pumpUntil([&] { return model->connection().session().has_value(); }))
        << model->connection().errorMessage().value_or("");
  }
};

// A backup made in the tab of a database holding what it does not write says so under
// the list, as its header does, and a backup holding everything says nothing.
TEST_F(AdministrationServersWindow, APostgresBackupSaysInTheTabWhatItLeavesOut) {
  // The random part keeps runs on a shared server from meeting. The name has to be lower case:
  // PostgreSQL folds it in the unquoted CREATE DATABASE, while the connection takes it exactly as
  // written.
  const std::string database = "dz_left_out_" + Uuid::random().string().substr(0, 8);
  // Sent on its own, because statements given together in one -c share a transaction and
  // PostgreSQL refuses CREATE DATABASE inside one.
  psql(env("DIZUVAD_TEST_PG_DATABASE"), "CREATE DATABASE " + database);
  struct Drop {
    AdministrationServersWindow* test;
    std::string database;
    // Runs however the test ends, a failed assertion included. The window is still connected then,
    // which would block a plain DROP DATABASE, so FORCE ends its session. The command goes through
    // another database because none can be dropped from within itself.
    ~Drop() {
      test->psql(test->env("DIZUVAD_TEST_PG_DATABASE"), "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
    }
  } drop{this, database};
  psql(database, "CREATE TABLE kept (id integer PRIMARY KEY); CREATE PUBLICATION kept_rows FOR TABLE kept");
  connectPostgres(database);
  view->toolbar()->backupButton()->click();
  settle();
  BackupManagerView* manager = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (manager = view->findChild<BackupManagerView*>()) && manager->isVisible(); }));
  // A backup that leaves something out keeps its sheet open, saying so, until Close.
  auto backUp = [&](const QString& name, bool leavesOut) {
    manager->button("backupNew")->click();
    ASSERT_TRUE(pumpUntil([&] { return manager->newBackupSheet() != nullptr; }));
    BackupSheet* sheet = manager->newBackupSheet();
    sheet->nameField()->setText(name);
    sheet->createButton()->click();
    if (leavesOut) {
      // The button's label is the signal waited for: it turns to "Close" once the backup is done
      // and has something to report.
      ASSERT_TRUE(pumpUntil([&] { return sheet->cancelButton()->text() == "Close"; })) << "the sheet named nothing";
      EXPECT_NE(sheet->statusLabel()->text().toStdString().find("publications (1)"), std::string::npos)
          << sheet->statusLabel()->text().toStdString();
      sheet->cancelButton()->click();
    }
    ASSERT_TRUE(pumpUntil([&] { return manager->newBackupSheet() == nullptr; })) << "the sheet did not close";
  };
  backUp("with publication", true);
  const std::string line = "publications (1): this backup does not write them";
  EXPECT_EQ(manager->statusLabel()->text().toStdString(),
            "The backup \u201Cwith publication\u201D leaves out:\n\u2022 " + line);
  EXPECT_TRUE(manager->statusLabel()->isVisible());
  std::ifstream in(model->administration().backupDirectory() / "with publication.sql");
  std::string header, first;
  // The first line is the general header, read only to get past it; what was left out has to stand
  // on the second.
  std::getline(in, header);
  std::getline(in, first);
  EXPECT_EQ(first, "-- LEFT OUT: " + line);

  // With the publication gone nothing is left out, so the next backup in the same tab also has to
  // clear the message of the one before.
  psql(database, "DROP PUBLICATION kept_rows");
  backUp("without", false);
  EXPECT_EQ(manager->statusLabel()->text(), "");
  EXPECT_FALSE(manager->statusLabel()->isVisible());
}

// Cancel while a backup runs (its label then "Stop") stops it at its next statement:
// the sheet stays open and says so, and no backup takes the name.
TEST_F(BackupTab, CancelWhileABackupRunsStopsIt) {
  // The recursive query makes the rows 1 to 400000, each with a body of 60 characters: 400000 x 60
  // is 24 million bytes of text, enough to keep the backup running while the test reacts.
  openDatabase(makeDatabase("big.sqlite",
                            "CREATE TABLE big(id INTEGER PRIMARY KEY, body TEXT);"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400000)"
                            " INSERT INTO big SELECT i, printf('%.60c', 'x') FROM n;"));
  auto* manager = openBackupTab();
  ASSERT_TRUE(manager);
  auto* sheet = openNewBackupSheet(manager);
  ASSERT_TRUE(sheet);
  sheet->nameField()->setText("stopped");
  EXPECT_EQ(sheet->cancelButton()->text(), "Cancel");
  sheet->createButton()->click();
  const auto partial = model->administration().backupDirectory() / "stopped.partial.sql";
  // Ends on either of two outcomes: the backup has finished, or its partial file has passed 100000
  // bytes and it is truly writing. The assertion after it tells them apart.
  ASSERT_TRUE(pumpUntil([&] {
    std::error_code error;
    // The overload with an error code does not throw while the file is not there yet. It then
    // returns the largest possible value, which would pass the size test, so the error is looked
    // at first.
    const auto size = std::filesystem::file_size(partial, error);
    return !sheet->state().isRunning || (!error && size > 100000);
  }));
  ASSERT_TRUE(sheet->state().isRunning) << "the backup ended before it could be stopped";
  EXPECT_EQ(sheet->cancelButton()->text(), "Stop");
  sheet->cancelButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return !sheet->state().isRunning; }));
  EXPECT_EQ(manager->newBackupSheet(), sheet) << "the sheet closed";
  EXPECT_EQ(sheet->statusLabel()->text(),
            "The backup was stopped; what it had written is kept as an incomplete file.");
  // The plain name belongs to finished backups only; what a stopped one had written stays under
  // the partial name.
  EXPECT_FALSE(std::filesystem::exists(model->administration().backupDirectory() / "stopped.sql"));
  EXPECT_TRUE(std::filesystem::exists(partial));
  EXPECT_EQ(sheet->cancelButton()->text(), "Cancel");
  sheet->cancelButton()->click();  // closes it now
  ASSERT_TRUE(pumpUntil([&] { return manager->newBackupSheet() == nullptr; }));
}

// On MariaDB, as an account that may not read a routine another account defined: the
// backup is made without it and the sheet names it; a restore stuck on a statement the
// server does not finish is stopped with Stop, and the tab says what was done.
TEST_F(BackupTab, OnMariaDBTheSheetNamesWhatWasLeftOutAndStopEndsARestore) {
  DriverRegistry::registerDriver<MySQLDriver>();
  // A session of the administrator's, apart from the window's. It sets the scene and later looks
  // at the server from outside while the window is busy.
  ConnectionManager sessions;
  Session admin = sessions.open(orvel::testing::testMySQLConfig("admin"), std::nullopt, false, false);
  // Reads the stream to its end and gathers the rows of every batch; statements without a result
  // give an empty vector.
  auto run = [](const Session& on, const std::string& sql) {
    auto stream = on.connection->execute(sql);
    std::vector<Row> out;
    while (auto event = stream.next())
      if (event->kind() == ResultEvent::Kind::rows)
        out.insert(out.end(), event->rowBatch().begin(), event->rowBatch().end());
    return out;
  };
  const std::string suffix = Uuid::random().string().substr(0, 8);
  const std::string database = "orvel_tab_" + suffix, account = "orvel_tab_" + suffix;
  run(admin, "CREATE DATABASE `" + database + "`");
  run(admin, "CREATE USER '" + account + "'@'%' IDENTIFIED BY 'tab-pw'");
  run(admin, "GRANT ALL ON `" + database + "`.* TO '" + account + "'@'%'");
  struct Cleanup {
    std::function<void()> done;
    // Exceptions are swallowed because one leaving a destructor would end the whole test program.
    // The struct is declared after the session and the names that its lambda refers to, so it is
    // destroyed before them.
    ~Cleanup() {
      try {
        done();
      } catch (const std::exception&) {
      }
    }
  } cleanup{[&] {
    run(admin, "DROP DATABASE IF EXISTS `" + database + "`");
    run(admin, "DROP USER IF EXISTS '" + account + "'@'%'");
  }};
  run(admin, "CREATE TABLE `" + database + "`.items (id INT PRIMARY KEY)");
  run(admin, "INSERT INTO `" + database + "`.items VALUES (1), (2)");
  // Made by the administrator, who is thereby its definer. The window logs in as the other
  // account, which holds every right on the database and still may not read this body.
  run(admin, "CREATE PROCEDURE `" + database + "`.cnt() SELECT COUNT(*) FROM items");

  view->show();
  // Only the host and port are taken from the shared settings; the account and password are those
  // made above.
  const auto config = orvel::testing::testMySQLConfig("tab");
  ConnectionProfile profile;
  profile.id = Uuid::random();
  profile.name = "maria";
  profile.driverID = "mysql";
  profile.host = config.host.value_or("");
  profile.port = config.port.value_or(0);
  profile.username = account;
  profile.database = database;
  profile.tlsMode = "disable";
  profile.createdAt = std::chrono::system_clock::now();
  secrets->savePassword("tab-pw", KeychainService::SecretKind::database, profile.id);
  saveProfile(profile);
  view->connectProfile(profile);
  ASSERT_TRUE(pumpUntil([&] { return model->connection().session().has_value(); }))
      << model->connection().errorMessage().value_or("");
  auto* manager = openBackupTab();
  ASSERT_TRUE(manager);
  auto* sheet = openNewBackupSheet(manager);
  ASSERT_TRUE(sheet);
  sheet->nameField()->setText("without cnt");
  sheet->createButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return !sheet->state().isRunning; }));
  // A backup with nothing to report closes its sheet, so the same sheet still being there is part
  // of the result.
  ASSERT_EQ(manager->newBackupSheet(), sheet) << "the sheet closed without saying what it left out";
  EXPECT_TRUE(sheet->statusLabel()->isVisible());
  EXPECT_TRUE(sheet->statusLabel()->text().contains("PROCEDURE cnt: defined by")) << sheet->statusLabel()->text().toStdString();
  EXPECT_EQ(sheet->cancelButton()->text(), "Close");
  // The backup is done, so Create is hidden and Close is the one way on.
  EXPECT_FALSE(sheet->createButton()->isVisible());
  sheet->cancelButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return manager->newBackupSheet() == nullptr; }));
  ASSERT_TRUE(listed(manager, "without cnt.sql"));
  // Leaving a routine out does not make a backup incomplete: it ends under its plain name and no
  // partial file stays behind.
  EXPECT_FALSE(std::filesystem::exists(model->administration().backupDirectory() / "without cnt.partial.sql"));
  std::ifstream in(model->administration().backupDirectory() / "without cnt.sql");
  // The extra parentheses around the first argument keep the line from being read as the
  // declaration of a function.
  const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The leading newline demands that the notice start a line of its own.
  EXPECT_NE(script.find("\n-- LEFT OUT: PROCEDURE cnt: defined by "), std::string::npos) << script;
  EXPECT_NE(script.find("INSERT INTO `items`"), std::string::npos) << script;

  // A restore whose statement the server does not finish.
  std::ofstream(model->administration().backupDirectory() / "stuck.sql")
      << "SELECT SLEEP(60) AS stuck;\nSELECT 1;\nSELECT 2;\n";
  model->administration().refreshBackups();
  auto* stuck = listed(manager, "stuck.sql");
  ASSERT_TRUE(stuck);
  manager->list()->setCurrentItem(stuck);
  manager->confirm = [](const QString&, const QString&) { return true; };
  manager->button("backupRestore")->click();
  ASSERT_TRUE(pumpUntil([&] { return manager->stopButton()->isVisible(); }));
  // A visible Stop button does not prove that the server has begun the statement, and stopping
  // earlier would give other counts. The pattern is tied to the start of the text, so this query,
  // which begins with SELECT 1, does not find itself.
  ASSERT_TRUE(pumpUntil([&] {
    return !run(admin, "SELECT 1 FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT SLEEP(60) AS stuck%'").empty();
  }));
  manager->stopButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return !manager->isRestoring(); }));
  EXPECT_FALSE(manager->stopButton()->isVisible());
  // The file has three statements. The sleeping one was cut off, so it counts neither as run nor
  // as failed but as stopped, and the two after it were never sent: 0 + 0 + 1 + 2 = 3.
  EXPECT_EQ(manager->statusLabel()->text(),
            "Ran 0 statements, 0 failed. Stopped; 1 statement stopped while it ran: the server may have applied it; "
            "2 statements of the file not run.");
  EXPECT_TRUE(manager->failuresView()->toPlainText().contains("SLEEP(60)"));
  EXPECT_TRUE(manager->failuresView()->toPlainText().contains("may have applied it"));
}

// A backup whose catalogue read waits on a table another session holds locked stops
// when Stop is pressed, long before the lock ends, and says what there is: no file.
TEST_F(AdministrationServersWindow, StopEndsAPostgresBackupWaitingOnALockAndSaysNoFileWasMade) {
  const std::string database = "dz_locked_" + Uuid::random().string().substr(0, 8);
  psql(env("DIZUVAD_TEST_PG_DATABASE"), "CREATE DATABASE " + database);
  struct Drop {  // ends the session holding the lock too
    AdministrationServersWindow* test;
    std::string database;
    ~Drop() {
      test->psql(test->env("DIZUVAD_TEST_PG_DATABASE"), "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
    }
  } drop{this, database};
  psql(database, "CREATE TABLE locked (id integer PRIMARY KEY, note text DEFAULT 'x')");
  const std::string client = "PGPASSWORD=" + env("DIZUVAD_TEST_PG_PASSWORD") + " psql -X -q -h " +
                             env("DIZUVAD_TEST_PG_HOST") + " -p " + env("DIZUVAD_TEST_PG_PORT") + " -U " +
                             env("DIZUVAD_TEST_PG_USER") + " -d " + database;
  // The -c options run in turn in one session, so BEGIN opens a transaction that keeps the lock
  // while pg_sleep holds it open for 600 seconds. The trailing & puts the client in the
  // background, so the 0 says only that the shell started it.
  ASSERT_EQ(std::system((client + " -c BEGIN -c 'LOCK TABLE locked IN ACCESS EXCLUSIVE MODE'"
                                  " -c 'SELECT pg_sleep(600)' > /dev/null 2>&1 &")
                            .c_str()),
            0);
  // Whether a session of the database waits on a lock (none but the backup's can).
  auto someoneWaits = [&](const char* mode) {
    const std::string check = client + " -v ON_ERROR_STOP=1 -c \"DO \\$\\$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_locks l"
                              " JOIN pg_class c ON c.oid = l.relation WHERE c.relname = 'locked' AND " +
                              mode + ") THEN RAISE EXCEPTION 'not yet'; END IF; END \\$\\$\" > /dev/null 2>&1";
    return std::system(check.c_str()) == 0;
  };
  // The background client needs a moment, and a backup started before it holds the lock would
  // simply finish.
  ASSERT_TRUE(pumpUntil([&] { return someoneWaits("l.granted AND l.mode = 'AccessExclusiveLock'"); }));
  connectPostgres(database);
  view->toolbar()->backupButton()->click();
  settle();
  BackupManagerView* manager = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (manager = view->findChild<BackupManagerView*>()) && manager->isVisible(); }));
  manager->button("backupNew")->click();
  ASSERT_TRUE(pumpUntil([&] { return manager->newBackupSheet() != nullptr; }));
  BackupSheet* sheet = manager->newBackupSheet();
  sheet->nameField()->setText("locked");
  sheet->createButton()->click();
  // Stop is pressed only after the server itself reports a lock not granted; otherwise the test
  // could stop a backup that had not yet reached the table.
  ASSERT_TRUE(pumpUntil([&] { return someoneWaits("NOT l.granted"); })) << "the backup never waited on the lock";
  ASSERT_TRUE(sheet->state().isRunning);
  EXPECT_EQ(sheet->cancelButton()->text(), "Stop");
  sheet->cancelButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return !sheet->state().isRunning; })) << "Stop did not end the backup";
  EXPECT_EQ(sheet->statusLabel()->text(), "The backup was stopped before it wrote anything; no file was made.");
  const auto folder = model->administration().backupDirectory();
  // Neither name may exist, unlike a backup stopped while writing, which keeps its partial file.
  EXPECT_FALSE(std::filesystem::exists(folder / "locked.sql"));
  EXPECT_FALSE(std::filesystem::exists(folder / "locked.partial.sql"));
}

TEST_F(AdministrationServersWindow, ANewPostgresUserFromTheDesignerAndItsDrop) {
  // The assertion inside connectPostgres() would return only from there; this wrapper ends the
  // test too, before it uses a session that does not exist.
  ASSERT_NO_FATAL_FAILURE(connectPostgres(env("DIZUVAD_TEST_PG_DATABASE")));

  ASSERT_TRUE(model->schema().userManagementSupported());
  view->menuActions().showUsers();
  settle();
  ASSERT_FALSE(model->tabs().tabs().empty());
  UserManagementView* users = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (users = view->findChild<UserManagementView*>()) && users->isVisible(); }));
  users->findChild<QPushButton*>("usersNew")->click();
  auto* designer = users->designer();
  ASSERT_TRUE(designer);
  EXPECT_FALSE(designer->hostField()) << "the host field is for MySQL only";
  // The upper case part makes the name depend on quoting: PostgreSQL would fold an unquoted name
  // to lower case, and the exact comparison in rowOf would then not find it.
  std::string name = "dz_view_" + Uuid::random().uppercaseString().substr(0, 6);
  designer->usernameField()->setText(QString::fromStdString(name));
  designer->passwordField()->setText("Secret-123");
  // The preview shows the statement to be run, but with bullets in place of the password.
  EXPECT_FALSE(designer->previewText()->toPlainText().contains("Secret-123"));
  EXPECT_TRUE(designer->previewText()->toPlainText().contains("\u2022\u2022\u2022\u2022"));
  designer->addGrantButton()->click();
  EXPECT_FALSE(designer->createButton()->isEnabled()) << "an empty grant row keeps Create off";
  auto* privilege = designer->findChild<QComboBox*>("userGrantPrivilege");
  ASSERT_TRUE(privilege);
  EXPECT_EQ(privilege->findText("CONNECT") >= 0, true);
  EXPECT_EQ(privilege->findText("SELECT"), -1) << "not a database privilege on PostgreSQL";
  // Taking the unfinished row away has to turn Create on again, since a user needs no grants at
  // all.
  designer->findChild<QToolButton*>("userGrantRemove")->click();
  settle();
  ASSERT_TRUE(designer->createButton()->isEnabled());
  designer->createButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return users->designer() == nullptr; })) << "the designer did not close";

  // Gives the row anew at each call, or -1 when the name is not listed, because rows move when the
  // list is loaded again. A cell without an item is skipped rather than read.
  auto rowOf = [&]() -> int {
    for (int r = 0; r < users->table()->rowCount(); ++r)
      if (users->table()->item(r, 0) && users->table()->item(r, 0)->text().toStdString() == name) return r;
    return -1;
  };
  ASSERT_TRUE(pumpUntil([&] { return rowOf() >= 0; }));
  // The setting is static, so it is shared by the whole test program and has to be put back. It is
  // off here so that the drop runs without a question.
  QueryService::setConfirmsDataDeletion(false);
  // The last cell of the row holds a button rather than text, and clicking it drops that row's
  // user.
  static_cast<QPushButton*>(users->table()->cellWidget(rowOf(), 4))->click();
  // EXPECT and not ASSERT, so that a failure here still reaches the line that turns the
  // confirmation back on.
  EXPECT_TRUE(pumpUntil([&] { return rowOf() < 0; }));
  QueryService::setConfirmsDataDeletion(true);
  EXPECT_FALSE(users->dropErrorLabel()->isVisible()) << users->dropErrorLabel()->text().toStdString();
}

// The window may go while the New User sheet is open: the sheet goes with the user list,
// without touching the list half gone.
TEST_F(AdministrationServersWindow, TheWindowGoesWithTheNewUserSheetOpen) {
  ASSERT_NO_FATAL_FAILURE(connectPostgres(env("DIZUVAD_TEST_PG_DATABASE")));
  view->menuActions().showUsers();
  settle();
  UserManagementView* users = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (users = view->findChild<UserManagementView*>()) && users->isVisible(); }));
  users->findChild<QPushButton*>("usersNew")->click();
  QPointer<QWidget> designer = users->designer();
  ASSERT_TRUE(designer);
  // The sheet has to be really on screen before the window goes, as that is the state under test.
  ASSERT_TRUE(pumpUntil([&] { return designer->isVisible(); }));
  view.reset();
  EXPECT_TRUE(designer.isNull());
}

// MariaDB gives its flags as 1 and 0; the list shows them as PostgreSQL's list does.
TEST_F(AdministrationServersWindow, TheMariaDBUserListShowsItsFlagsAsTrueAndFalse) {
  DriverRegistry::registerDriver<MySQLDriver>();
  view->show();
  auto env = [](const char* name) {
    const char* value = std::getenv(name);
    if (!value) ADD_FAILURE() << name << " is not set: start scripts/test-services and source its env file";
    return std::string(value ? value : "");
  };
  ConnectionProfile profile;
  profile.id = Uuid::random();
  profile.name = "maria";
  profile.driverID = "mysql";
  profile.host = env("DIZUVAD_TEST_MYSQL_HOST");
  profile.port = std::atoi(env("DIZUVAD_TEST_MYSQL_PORT").c_str());
  profile.username = env("DIZUVAD_TEST_MYSQL_USER");
  profile.database = env("DIZUVAD_TEST_MYSQL_DATABASE");
  profile.tlsMode = "disable";
  profile.createdAt = std::chrono::system_clock::now();
  secrets->savePassword(env("DIZUVAD_TEST_MYSQL_PASSWORD"), KeychainService::SecretKind::database, profile.id);
  saveProfile(profile);
  view->connectProfile(profile);
  ASSERT_TRUE(pumpUntil([&] { return model->connection().session().has_value(); }))
      << model->connection().errorMessage().value_or("");
  ASSERT_TRUE(model->schema().userManagementSupported());
  view->menuActions().showUsers();
  settle();
  UserManagementView* users = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (users = view->findChild<UserManagementView*>()) && users->isVisible(); }));
  // Waits for a cell as well as a row, since a row can exist in a table widget before its items
  // are set.
  ASSERT_TRUE(pumpUntil([&] { return users->table()->rowCount() > 0 && users->table()->item(0, 2); }));
  // Columns 2 and 3 hold the flags. Every account on the server is checked, so one raw 1 or 0
  // anywhere fails the test.
  for (int r = 0; r < users->table()->rowCount(); ++r)
    for (int c : {2, 3}) {
      auto* item = users->table()->item(r, c);
      ASSERT_TRUE(item) << r << "," << c;
      EXPECT_TRUE(item->text() == "true" || item->text() == "false") << item->text().toStdString();
    }
}

// An account that may not read MariaDB's user list is told so, in the server's words,
// rather than shown an empty list.
TEST_F(AdministrationServersWindow, AMariaDBAccountThatMayNotListUsersSeesTheServersRefusal) {
  DriverRegistry::registerDriver<MySQLDriver>();
  view->show();
  auto env = [](const char* name) {
    const char* value = std::getenv(name);
    if (!value) ADD_FAILURE() << name << " is not set: start scripts/test-services and source its env file";
    return std::string(value ? value : "");
  };
  const std::string account = "dz_nolist_" + Uuid::random().uppercaseString().substr(0, 6);
  // The client gets its arguments as a list with no shell between, so the quotes and backticks in
  // the SQL need no escaping. It has 60 seconds to finish, and its error output is printed if it
  // fails.
  auto asAdmin = [&](const std::string& sql) {
    QProcess client;
    client.start("mariadb", {"--skip-ssl", "-h", QString::fromStdString(env("DIZUVAD_TEST_MYSQL_HOST")), "-P",
                             QString::fromStdString(env("DIZUVAD_TEST_MYSQL_PORT")), "-u",
                             QString::fromStdString(env("DIZUVAD_TEST_MYSQL_USER")),
                             "-p" + QString::fromStdString(env("DIZUVAD_TEST_MYSQL_PASSWORD")), "-e",
                             QString::fromStdString(sql)});
    EXPECT_TRUE(client.waitForFinished(60000));
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
  };
  // The account may read one database, which is enough to connect, but not the server's own user
  // table.
  asAdmin("CREATE USER '" + account + "'@'%' IDENTIFIED BY 'Nolist-123'; GRANT SELECT ON `" +
          env("DIZUVAD_TEST_MYSQL_DATABASE") + "`.* TO '" + account + "'@'%'");
  ConnectionProfile profile;
  profile.id = Uuid::random();
  profile.name = "maria";
  profile.driverID = "mysql";
  profile.host = env("DIZUVAD_TEST_MYSQL_HOST");
  profile.port = std::atoi(env("DIZUVAD_TEST_MYSQL_PORT").c_str());
  profile.username = account;
  profile.database = env("DIZUVAD_TEST_MYSQL_DATABASE");
  profile.tlsMode = "disable";
  profile.createdAt = std::chrono::system_clock::now();
  secrets->savePassword("Nolist-123", KeychainService::SecretKind::database, profile.id);
  saveProfile(profile);
  view->connectProfile(profile);
  ASSERT_TRUE(pumpUntil([&] { return model->connection().session().has_value(); }))
      << model->connection().errorMessage().value_or("");
  view->menuActions().showUsers();
  settle();
  UserManagementView* users = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (users = view->findChild<UserManagementView*>()) && users->isVisible(); }));
  auto* notice = users->findChild<QLabel*>("usersEmpty");
  ASSERT_TRUE(notice);
  // The label's first line is fixed, and the server's message follows after the newline.
  EXPECT_TRUE(pumpUntil([&] { return notice->isVisible() && notice->text().startsWith("Cannot list users\n"); }))
      << notice->text().toStdString();
  EXPECT_TRUE(notice->text().contains("SELECT command denied")) << notice->text().toStdString();
  EXPECT_FALSE(notice->text().contains("No users"));
  // The refusal alone: no count of users under it.
  auto* count = users->findChild<QLabel*>("usersCount");
  ASSERT_TRUE(count);
  EXPECT_FALSE(count->isVisible()) << count->text().toStdString();
  // The window lets go of its session before the account it is logged in with is dropped.
  model->connection().disconnect();
  asAdmin("DROP USER '" + account + "'@'%'");
}

}  // namespace
}  // namespace orvel::testing
