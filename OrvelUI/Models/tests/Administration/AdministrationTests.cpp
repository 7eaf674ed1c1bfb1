// Backups folder rules, progress, user-panel texts; SQL backup and restore round trips on
// real SQLite, PostgreSQL and MariaDB; creating and dropping users on the real servers
// with no password left in the store.
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "OrvelPlatform/testing/TestEnvironment.h"
#include "OrvelCore/QueryService.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelDriverPostgres/PostgresDriverConnection.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelUI/Models/Administration/BackupProgress.h"
#include "OrvelUI/Models/Administration/BackupSheetState.h"
#include "OrvelUI/Models/Administration/UserManagement.h"
#include "OrvelUI/Models/tests/Workspace/WorkspaceFixture.h"

namespace orvel::testing {
namespace {

namespace fs = std::filesystem;

// Checks small rules without a database first, then runs whole backup, restore and user operations
// through the model of a connected workspace. In SQLBackups, backUp, restore, listed and rows
// start asynchronous work, pump until it ends and return a plain value, so a test reads from top
// to bottom. A typical round trip connects, creates objects with rows(), backs up, finds the file
// with listed(), drops the objects or changes database, restores, and compares rows. The server
// tests take their connection details from environment variables and work in databases that
// outlive a run, so they drop their own tables, routines and users.
TEST(BackupsFolderNames, TypedNamesStayInsideTheFolder) {
  struct Case {
    std::string typed;
    std::string stored;
  };
  // Separators and line breaks become one underscore each and outer blanks go, so "../etc/passwd"
  // turns into the single name ".._etc_passwd", whose dots no longer lead upwards. What comes down
  // to ".", ".." or nothing gives an empty string, meaning no usable name. Accented letters stay.
  const Case cases[] = {
      {"  nightly  ", "nightly"},      {"../etc/passwd", ".._etc_passwd"}, {"a\\b", "a_b"},
      {"line\nbreak", "line_break"},   {".", ""},                          {"..", ""},
      {"   ", ""},                     {"caf\u00e9 2026", "caf\u00e9 2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(BackupsFolder::entryName(c.typed), c.stored) << c.typed;
}

TEST(BackupsFolderNames, OnlyEntriesDirectlyInTheFolderBelongToIt) {
  fs::path folder = "/data/backups/KEY";
  EXPECT_TRUE(BackupsFolder::holds(folder, folder / "a.sql"));
  // This path begins with the folder's own text but resolves to /data/backups/other.sql, so
  // comparing prefixes would wrongly accept it.
  EXPECT_FALSE(BackupsFolder::holds(folder, folder / ".." / "other.sql"));
  EXPECT_FALSE(BackupsFolder::holds(folder, "/etc/passwd"));
  // An entry sits exactly one level down: a file in a subfolder is too deep, and the folder is not
  // an entry of itself.
  EXPECT_FALSE(BackupsFolder::holds(folder, folder / "sub" / "a.sql"));
  EXPECT_FALSE(BackupsFolder::holds(folder, folder));
}

TEST(BackupProgressModel, FractionsAndLabels) {
  BackupProgress progress;
  int changes = 0;
  ScopedConnection watch = progress.changed.connect([&] { ++changes; });
  progress.update(0, 5, "users");
  // Zero of five is known progress, an optional holding 0.0, which differs from the empty optional
  // below.
  EXPECT_EQ(progress.fraction(), 0.0);
  EXPECT_EQ(progress.label(), "users");
  // A total of 0 means the size is unknown: there is no fraction, and so no division by zero. An
  // empty text likewise gives no label.
  progress.update(3, 0, "");
  EXPECT_FALSE(progress.fraction());
  EXPECT_FALSE(progress.label());
  progress.update(7, 5, "x");
  // The fraction is not capped: 7 of 5 gives 1.4, so whoever draws it must expect values above 1.
  EXPECT_DOUBLE_EQ(*progress.fraction(), 1.4);
  int before = changes;
  progress.update(7, 5, "x");
  EXPECT_EQ(changes, before) << "an equal report notifies nobody";
}

TEST(BackupSheet, CreateIsOfferedOnlyForSomethingToWrite) {
  BackupSheetState state("Local", {"t1", "t2"}, true);
  EXPECT_TRUE(state.canCreate());
  // Both tables are still selected here, so the refusal comes from having neither structure nor
  // data to write.
  state.includeStructure = state.includeData = false;
  EXPECT_FALSE(state.canCreate());
  // Turning the data back on leaves the empty selection as the reason for the next refusal.
  state.includeData = true;
  state.deselectAll();
  EXPECT_FALSE(state.canCreate());
  state.setSelected("t2", true);
  EXPECT_EQ(state.chosen(), std::vector<std::string>{"t2"});
  // A table is selected and data is on, so the name alone blocks creation: without its blanks it
  // is "..", which entryName also refuses.
  state.name = " .. ";
  EXPECT_FALSE(state.canCreate());
}

TEST(UserPanels, PreviewsNeverShowThePassword) {
  EXPECT_EQ(userManagement::previewText({}), "");
  // Every statement ends with a semicolon, the last one too, while an empty list gives an empty
  // text and not a lone semicolon.
  EXPECT_EQ(userManagement::previewText({"A", "B"}), "A;\nB;");
  // The six characters of the password show as eight bullets, so the mask does not give away the
  // length either.
  EXPECT_EQ(userManagement::dataSourceCommandPreview("ann", "s3cret", {"dbAdmin", "read"}),
            "db.createUser({user: \"ann\", pwd: \"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\", roles: "
            "[\"dbAdmin\", \"read\"]})");
  // An empty password stays empty instead of being masked, which shows the user that none was
  // typed.
  EXPECT_EQ(userManagement::dataSourceCommandPreview("", "", {}), "db.createUser({user: \"\", pwd: \"\", roles: []})");
}

TEST(UserPanels, EachEngineOffersThePrivilegesItAccepts) {
  auto pg = userManagement::privileges(DriverID::postgres);
  EXPECT_EQ(pg, (std::vector<std::string>{"CONNECT", "CREATE", "TEMPORARY", "ALL PRIVILEGES"}));
  auto mysql = userManagement::privileges(DriverID::mysql);
  // CONNECT is a PostgreSQL database privilege that MySQL and MariaDB do not know, so a GRANT
  // built with it would fail there.
  EXPECT_EQ(std::count(mysql.begin(), mysql.end(), "CONNECT"), 0);
  // MariaDB creates this account for itself. It is served by the mysql driver ID, so the rule sits
  // there.
  EXPECT_TRUE(userManagement::isSystemAccount(DriverID::mysql, "mariadb.sys"));
  EXPECT_FALSE(userManagement::isSystemAccount(DriverID::mysql, "app"));
}

// ---- SQL backups on real databases ----------------------------------------------------

using orvel::testing::requiredEnv;

class SQLBackups : public WorkspaceTest {
 protected:
  // Registers the server drivers so that a profile can name them, and turns off the confirmation
  // for deleting data, since the tests run DROP statements with nobody there to answer.
  void SetUp() override {
    WorkspaceTest::SetUp();
    DriverRegistry::registerDriver<PostgresDriver>();
    DriverRegistry::registerDriver<MySQLDriver>();
    QueryService::setConfirmsDataDeletion(false);
  }
  // The confirmation is a static setting shared by the whole process. Left off, it would carry
  // over into later tests.
  void TearDown() override {
    QueryService::setConfirmsDataDeletion(true);
    WorkspaceTest::TearDown();
  }
  // Takes the objects the connection lists at this moment. Tests that create objects through
  // rows() refresh that list before choosing from it.
  std::optional<std::string> backUp(const std::string& name) { return backUp(name, model->connection().objects()); }
  // Returns nullopt for success, otherwise the failure text. The nested optional keeps three cases
  // apart: outer empty means no answer yet, inner empty means success, and an inner string is the
  // failure. If the wait runs out, the result is "no answer", so a timeout cannot pass for
  // success.
  std::optional<std::string> backUp(const std::string& name, const std::vector<SchemaObject>& objects) {
    std::optional<std::optional<std::string>> outcome;
    model->administration().createSQLBackup(name, objects, {}, std::make_shared<BackupProgress>(),
                           [&](WorkspaceAdministration::BackupOutcome done) { outcome = done.failure; });
    EXPECT_TRUE(pump([&] { return outcome.has_value(); }));
    return outcome.value_or("no answer");
  }
  // Waits for the outcome and then settles, so that the caller's queries come after the restore's
  // follow-up work. On a timeout a default outcome is returned, and the failed expectation here is
  // what reports it.
  WorkspaceAdministration::RestoreOutcome restore(const BackupFile& file) {
    std::optional<WorkspaceAdministration::RestoreOutcome> outcome;
    model->administration().restoreBackup(file, std::make_shared<BackupProgress>(), [&](auto o) { outcome = o; });
    EXPECT_TRUE(pump([&] { return outcome.has_value(); }));
    settle();
    return outcome.value_or(WorkspaceAdministration::RestoreOutcome{});
  }
  // Refreshes before searching, because the file may have been written since the last listing. The
  // name must match in full, extension included; nullopt means not listed, which some tests
  // expect.
  std::optional<BackupFile> listed(const std::string& fileName) {
    bool refreshed = false;
    model->administration().refreshBackups([&] { refreshed = true; });
    pump([&] { return refreshed; });
    for (const auto& file : model->administration().backupFiles())
      if (file.url.filename() == fileName) return file;
    return std::nullopt;
  }
  // Runs one statement on the current session, which must be open because it is dereferenced here.
  // Cells come back as display text with a null written as "NULL", so a null and the text NULL
  // look alike. Also used for statements without a result. It waits for the end of the running
  // state but does not look at how it ended, so a failed statement shows up in later checks.
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    auto buffer = ResultBuffer::make();
    buffer->consume(QueryService::execute(sql, *model->connection().session(), std::nullopt, false, true));
    pump([&] { return buffer->state().kind != ResultBuffer::State::Kind::running; });
    std::vector<std::vector<std::string>> out;
    for (const auto& row : buffer->rows()) {
      std::vector<std::string> cells;
      for (const auto& value : row) cells.push_back(value.displayString().value_or("NULL"));
      out.push_back(cells);
    }
    return out;
  }
  // Starts from an SQLite profile without a path and overwrites what a server needs. Any engine
  // other than "postgres" reads the MYSQL variables. The password goes into the secrets under the
  // profile's id and not into the profile, so the id must stay unchanged until the connection is
  // made.
  ConnectionProfile serverProfile(const std::string& engine, const std::string& database) {
    auto profile = sqliteProfile("", engine);
    profile.driverID = engine;
    std::string prefix = engine == "postgres" ? "DIZUVAD_TEST_PG_" : "DIZUVAD_TEST_MYSQL_";
    profile.host = requiredEnv((prefix + "HOST").c_str());
    profile.port = std::atoi(requiredEnv((prefix + "PORT").c_str()).c_str());
    profile.username = requiredEnv((prefix + "USER").c_str());
    profile.database = database;
    secrets->savePassword(requiredEnv((prefix + "PASSWORD").c_str()), KeychainService::SecretKind::database, profile.id);
    return profile;
  }
};

// The source data is chosen to trip a careless splitter or quoter: a doubled quote, a null, a
// semicolon and a line break inside literals, and a trigger body with two statements of its own.
TEST_F(SQLBackups, SQLiteRoundTripKeepsRowsViewsAndATriggerWithSemicolonsInItsBody) {
  auto source = makeDatabase("source.sqlite", R"(
    CREATE TABLE parent(id INTEGER PRIMARY KEY, name TEXT);
    CREATE TABLE child(id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent(id), note TEXT);
    CREATE TABLE log(entry TEXT);
    INSERT INTO parent VALUES (1, 'it''s'), (2, NULL);
    INSERT INTO child VALUES (10, 1, 'semi;colon'), (11, 2, 'line
break');
    CREATE VIEW names AS SELECT name FROM parent;
    CREATE TRIGGER on_child AFTER INSERT ON child BEGIN
      INSERT INTO log VALUES ('child added');
      INSERT INTO log VALUES ('second; statement');
    END;
  )");
  connect(sqliteProfile(source));
  ASSERT_TRUE(model->connection().session());
  ASSERT_EQ(backUp("round trip"), std::nullopt);
  auto file = listed("round trip.sql");
  ASSERT_TRUE(file);

  // The target starts without tables, so whatever is found in it later came from the restore.
  auto target = makeDatabase("target.sqlite", "");
  model->connection().disconnect();
  settle();
  // The same backups folder: a profile with the source's key is not needed for a restore.
  auto profile = sqliteProfile(target);
  connect(profile);
  ASSERT_TRUE(model->connection().session());
  // The directory is asked for again after the second connect and the file is copied there, so
  // that listed() finds it under the target's connection.
  auto copy = model->administration().backupDirectory() / "round trip.sql";
  fs::copy_file(file->url, copy, fs::copy_options::overwrite_existing);
  auto outcome = restore(*listed("round trip.sql"));
  EXPECT_EQ(outcome.failures.size(), 0u) << (outcome.failures.empty() ? "" : outcome.failures[0].message);
  EXPECT_EQ(rows("SELECT id, name FROM parent ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"1", "it's"}, {"2", "NULL"}}));
  EXPECT_EQ(rows("SELECT note FROM child ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"semi;colon"}, {"line\nbreak"}}));
  EXPECT_EQ(rows("SELECT count(*) FROM names"), (std::vector<std::vector<std::string>>{{"2"}}));
  // The trigger was created after the source rows, so log was empty when backed up. This one
  // insert must therefore leave exactly two entries. Had the restore created the trigger before
  // loading child, its two old rows would have added four more.
  rows("INSERT INTO child VALUES (12, 1, 'x')");
  EXPECT_EQ(rows("SELECT entry FROM log ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{{"child added"}, {"second; statement"}}));
}

TEST_F(SQLBackups, ABackupOfTheOtherKindIsRefusedWithItsReason) {
  connect(sqliteProfile(makeDatabase("a.sqlite", "CREATE TABLE t(x);")));
  auto bundle = model->administration().backupDirectory() / "bundle";
  // A folder with a manifest is listed as a backup although it is not an SQL file, and the SQLite
  // connection has to refuse it. The refusal arrives as a status in the normal outcome, so
  // restore() still gets its answer.
  fs::create_directories(bundle);
  std::ofstream(bundle / "manifest.json") << "{}";
  auto file = listed("bundle");
  ASSERT_TRUE(file);
  EXPECT_EQ(restore(*file).status, "This backup doesn't match the current connection type.");
}

TEST_F(SQLBackups, DeletingNeverReachesOutsideTheFolder) {
  connect(sqliteProfile(makeDatabase("a.sqlite", "CREATE TABLE t(x);")));
  auto outside = dir / "precious.sql";
  std::ofstream(outside) << "-- keep";
  bool done = false;
  // The entry is built by hand, because a listing of the folder would not offer a file outside it.
  model->administration().deleteBackup(BackupFile{outside, {}, false, false}, [&] { done = true; });
  pump([&] { return done; });
  EXPECT_TRUE(fs::exists(outside));
}

// Adds nothing to the fixture. The separate suite name lets the tests that need running servers be
// filtered apart from the SQLite ones.
class AdministrationServers : public SQLBackups {};

// The server's end of the session killed while the backup streams a table: the backup
// fails, and the list shows what it wrote as partial, never under the backup's own name.
TEST_F(AdministrationServers, ABackupWhoseServerSessionIsKilledIsListedAsPartial) {
  connect(serverProfile("postgres", requiredEnv("DIZUVAD_TEST_PG_DATABASE")));
  ASSERT_TRUE(model->connection().session()) << model->connection().errorMessage().value_or("");
  rows("DROP TABLE IF EXISTS bk_killed");
  // 300,000 rows of 200 characters make about 60 MB, enough for the backup to be still running
  // when its session is ended.
  rows("CREATE TABLE bk_killed AS SELECT g AS id, repeat('x', 200) AS filler FROM generate_series(1, 300000) g");
  auto* postgres = dynamic_cast<PostgresDriverConnection*>(model->connection().session()->connection.get());
  ASSERT_TRUE(postgres && postgres->debugBackendPID());
  const pid_t backend = *postgres->debugBackendPID();
  // Naming the table by hand avoids refreshing the object list.
  const std::vector<SchemaObject> chosen{{SchemaObjectKind::table, "bk_killed", std::nullopt}};

  // backUp() would wait for the end, but the session has to be killed midway, so the backup is
  // started here and its outcome polled.
  std::optional<std::optional<std::string>> outcome;
  model->administration().createSQLBackup("killed", chosen, {}, std::make_shared<BackupProgress>(),
                                          [&](WorkspaceAdministration::BackupOutcome done) { outcome = done.failure; });
  const auto partial = model->administration().backupDirectory() / "killed.partial.sql";
  // Rows are being written: end the server's process of this session.
  ASSERT_TRUE(pump([&] {
    // file_size answers the largest size for a file not made yet.
    std::error_code ignored;
    // 100,000 bytes are roughly 500 of these rows, well past the table's definition. An early
    // outcome also ends the wait, so that the next assertion can report it instead of a timeout.
    return outcome.has_value() || (fs::exists(partial, ignored) && fs::file_size(partial, ignored) > 100000);
  }));
  ASSERT_FALSE(outcome.has_value()) << "the backup ended before its server session was killed";
  // kill reaches local processes, so the server must run on this machine under a user this process
  // may signal. SIGTERM ends this one PostgreSQL session and leaves the server running.
  ASSERT_EQ(::kill(backend, SIGTERM), 0);
  ASSERT_TRUE(pump([&] { return outcome.has_value(); }));
  EXPECT_TRUE(outcome->has_value());  // failed

  EXPECT_FALSE(listed("killed.sql"));
  auto file = listed("killed.partial.sql");
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->isPartial);

  // A fresh session cleans up.
  connect(serverProfile("postgres", requiredEnv("DIZUVAD_TEST_PG_DATABASE")));
  ASSERT_TRUE(model->connection().session()) << model->connection().errorMessage().value_or("");
  rows("DROP TABLE bk_killed");
}

TEST_F(AdministrationServers, PostgresAndMariaDBBackupsRestoreIntoAnEmptyDatabase) {
  for (std::string engine : {"postgres", "mysql"}) {
    SCOPED_TRACE(engine);
    auto scratch = "dizuvad_backup_" + std::string(engine == "postgres" ? "pg" : "my");
    connect(
        serverProfile(engine, requiredEnv(engine == "postgres" ? "DIZUVAD_TEST_PG_DATABASE" : "DIZUVAD_TEST_MYSQL_DATABASE")));
    ASSERT_TRUE(model->connection().session()) << model->connection().errorMessage().value_or("");
    // The child goes first because its foreign key points at the parent. Leftovers of an aborted
    // run are cleared this way.
    rows("DROP TABLE IF EXISTS bk_child");
    rows("DROP TABLE IF EXISTS bk_parent");
    rows("CREATE TABLE bk_parent(id INT PRIMARY KEY, name VARCHAR(40))");
    rows("CREATE TABLE bk_child(id INT PRIMARY KEY, parent_id INT REFERENCES bk_parent(id), note VARCHAR(40))");
    // The SQL text holds two backslashes. MariaDB by default reads them as one escaped backslash,
    // while PostgreSQL with standard strings keeps both, so the stored value differs by engine.
    rows("INSERT INTO bk_parent VALUES (1, 'back\\\\slash'), (2, 'quote''s')");
    rows("INSERT INTO bk_child VALUES (10, 1, 'a;b')");
    bool refreshed = false;
    // The tables were made with plain SQL, so the object list has to be refreshed before they can
    // be picked from it.
    model->connection().refreshObjects([&](auto) { refreshed = true; });
    pump([&] { return refreshed; });
    std::vector<SchemaObject> chosen;
    for (const auto& object : model->connection().objects())
      if (object.name == "bk_child" || object.name == "bk_parent") chosen.push_back(object);
    ASSERT_EQ(chosen.size(), 2u);
    std::optional<std::optional<std::string>> outcome;
    model->administration().createSQLBackup(scratch, chosen, {}, std::make_shared<BackupProgress>(),
                           [&](WorkspaceAdministration::BackupOutcome done) { outcome = done.failure; });
    ASSERT_TRUE(pump([&] { return outcome.has_value(); }));
    ASSERT_EQ(*outcome, std::nullopt);
    auto file = listed(scratch + ".sql");
    ASSERT_TRUE(file);
    // The rows are read before the drop and serve as the expected value, since the backslash row
    // has no single text that fits both engines.
    auto before = rows("SELECT id, name FROM bk_parent ORDER BY id");
    rows("DROP TABLE bk_child");
    rows("DROP TABLE bk_parent");
    auto restored = restore(*file);
    EXPECT_TRUE(restored.failures.empty()) << (restored.failures.empty() ? "" : restored.failures[0].message);
    EXPECT_EQ(rows("SELECT id, name FROM bk_parent ORDER BY id"), before);
    EXPECT_EQ(rows("SELECT note FROM bk_child"), (std::vector<std::vector<std::string>>{{"a;b"}}));
    rows("DROP TABLE bk_child");
    rows("DROP TABLE bk_parent");
    model->connection().disconnect();
    settle();
  }
}

// Routine and trigger bodies hold semicolons of their own; each restores as one statement
// and works afterwards.
TEST_F(AdministrationServers, RoutineAndTriggerBodiesRestoreWhole) {
  for (std::string engine : {"postgres", "mysql"}) {
    SCOPED_TRACE(engine);
    const bool postgres = engine == "postgres";
    connect(serverProfile(engine, requiredEnv(postgres ? "DIZUVAD_TEST_PG_DATABASE" : "DIZUVAD_TEST_MYSQL_DATABASE")));
    ASSERT_TRUE(model->connection().session()) << model->connection().errorMessage().value_or("");
    // Runs before creating, to clear an aborted run; before restoring, so that the backup must
    // bring everything back; and at the end. On PostgreSQL bk_shout goes last, because the trigger
    // on bk_log uses it.
    auto dropAll = [&] {
      // bk_add's body depends on the table on PostgreSQL; the trigger goes with the table.
      rows(postgres ? "DROP FUNCTION IF EXISTS bk_add(int)" : "DROP PROCEDURE IF EXISTS bk_add");
      rows("DROP TABLE IF EXISTS bk_log");
      if (postgres) rows("DROP FUNCTION IF EXISTS bk_shout()");
    };
    dropAll();
    rows("CREATE TABLE bk_log(id INT PRIMARY KEY, note VARCHAR(40))");
    if (postgres) {
      // A BEGIN ATOMIC body is parsed when the function is created, so bk_log must already exist,
      // here and in the restore. Two semicolons separate its statements and a third sits inside a
      // literal.
      rows("CREATE FUNCTION bk_add(x int) RETURNS int LANGUAGE sql BEGIN ATOMIC "
           "INSERT INTO bk_log VALUES (x, 'a;b'); SELECT x + 1; END");
      rows("CREATE FUNCTION bk_shout() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
           "NEW.note := upper(NEW.note); RETURN NEW; END $$");
      rows("CREATE TRIGGER bk_upper BEFORE INSERT ON bk_log FOR EACH ROW EXECUTE FUNCTION bk_shout()");
    } else {
      // The nested IF adds an END IF before the final END, so cutting at the first END would break
      // the body as surely as cutting at a semicolon.
      rows("CREATE PROCEDURE bk_add(x INT) BEGIN IF x > 0 THEN INSERT INTO bk_log VALUES (x, 'a;b'); "
           "ELSE INSERT INTO bk_log VALUES (-x, 'neg;'); END IF; END");
      rows("CREATE TRIGGER bk_upper BEFORE INSERT ON bk_log FOR EACH ROW BEGIN "
           "SET NEW.note = UPPER(NEW.note); SET NEW.note = CONCAT(NEW.note, '!'); END");
    }
    bool refreshed = false;
    model->connection().refreshObjects([&](auto) { refreshed = true; });
    pump([&] { return refreshed; });
    std::vector<SchemaObject> chosen;
    for (const auto& object : model->connection().objects())
      if (object.name.starts_with("bk_log") || object.name.starts_with("bk_add") ||
          object.name.starts_with("bk_shout") || object.name == "bk_upper")
        chosen.push_back(object);
    // The table, bk_add and bk_upper make three on MariaDB. PostgreSQL needs bk_shout for its
    // trigger, which makes four.
    ASSERT_EQ(chosen.size(), postgres ? 4u : 3u);
    const std::string name = std::string("dizuvad_routines_") + (postgres ? "pg" : "my");
    ASSERT_EQ(backUp(name, chosen), std::nullopt);
    auto file = listed(name + ".sql");
    ASSERT_TRUE(file);
    dropAll();

    auto restored = restore(*file);
    EXPECT_TRUE(restored.failures.empty()) << (restored.failures.empty() ? "" : restored.failures[0].statement + ": " +
                                                                               restored.failures[0].message);
    rows(postgres ? "SELECT bk_add(4)" : "CALL bk_add(4)");
    // bk_add(4) inserts 'a;b' and the trigger turns it into "A;B"; MariaDB's second SET appends
    // "!". So one row proves that the routine and the trigger both came back whole. The table was
    // empty when backed up, hence no other rows.
    EXPECT_EQ(rows("SELECT id, note FROM bk_log"),
              (std::vector<std::vector<std::string>>{{"4", postgres ? "A;B" : "A;B!"}}));
    dropAll();
    model->connection().disconnect();
    settle();
  }
}

TEST_F(AdministrationServers, UsersAreCreatedAndDroppedAndNoPasswordReachesTheStore) {
  // The ending is a backslash, a quote and an x, so creating the user works only if the password
  // is escaped properly for both engines.
  const std::string password = "Pw-" + Uuid::random().uppercaseString().substr(0, 8) + "\\'x";
  for (std::string engine : {"postgres", "mysql"}) {
    SCOPED_TRACE(engine);
    connect(
        serverProfile(engine, requiredEnv(engine == "postgres" ? "DIZUVAD_TEST_PG_DATABASE" : "DIZUVAD_TEST_MYSQL_DATABASE")));
    ASSERT_TRUE(model->connection().session()) << model->connection().errorMessage().value_or("");
    // A random name keeps a user left by an aborted run from clashing with this one.
    std::string user = "dz_user_" + Uuid::random().uppercaseString().substr(0, 6);
    UserDesign design;
    design.username = user;
    design.password = password;
    UserGrantDesign grant;
    grant.privilege = engine == "postgres" ? "CONNECT" : "SELECT";
    grant.database = requiredEnv(engine == "postgres" ? "DIZUVAD_TEST_PG_DATABASE" : "DIZUVAD_TEST_MYSQL_DATABASE");
    design.grants.push_back(grant);
    for (const auto& line : model->administration().userDesignPreview(design))
      EXPECT_EQ(line.find(password), std::string::npos);

    std::optional<std::optional<std::string>> created;
    model->administration().applyUserDesign(design, [&](auto failure) { created = failure; });
    ASSERT_TRUE(pump([&] { return created.has_value(); }));
    ASSERT_EQ(*created, std::nullopt);
    auto buffer = ResultBuffer::make();
    model->administration().loadUsers(buffer);
    // The user list fills asynchronously, so this is polled until the new name turns up, reading
    // the buffer afresh at every call.
    auto hasUser = [&] {
      auto listed = userManagement::rows(*buffer);
      return std::any_of(listed.begin(), listed.end(), [&](const auto& r) { return r.user == user; });
    };
    EXPECT_TRUE(pump(hasUser));
    auto listed = userManagement::rows(*buffer);
    EXPECT_FALSE(std::any_of(listed.begin(), listed.end(), [](const auto& r) { return r.user == "mariadb.sys"; }));

    // A role holding privileges cannot be dropped on PostgreSQL; the grant goes first.
    if (engine == "postgres") rows("REVOKE CONNECT ON DATABASE \"" + grant.database + "\" FROM \"" + user + "\"");
    std::optional<std::optional<std::string>> dropped;
    // MySQL and MariaDB identify an account by user and host, and "%" stands for any host.
    // PostgreSQL roles have no host, so none is passed.
    model->administration().dropUser(user, engine == "mysql" ? std::optional<std::string>("%") : std::nullopt,
                    [&](auto failure) { dropped = failure; });
    ASSERT_TRUE(pump([&] { return dropped.has_value(); }));
    EXPECT_EQ(*dropped, std::nullopt);
    model->connection().disconnect();
    settle();
  }
  // The model goes first and its pending work settles, so that the store's files are read after
  // the last writes.
  model.reset();
  settle();
  std::ifstream store(storePath, std::ios::binary);
  std::stringstream contents;
  contents << store.rdbuf();
  // SQLite may keep recent writes in the "-wal" file before they reach the main one, so both are
  // searched. A missing file reads as empty text and passes.
  for (const auto& suffix : {std::string("-wal"), std::string("")}) {
    std::ifstream f(storePath + suffix, std::ios::binary);
    std::stringstream c;
    c << f.rdbuf();
    // The first 11 characters are "Pw-" and the eight random ones. They stop before the backslash
    // and quote, so the search still matches if the password was stored in escaped form.
    EXPECT_EQ(c.str().find(password.substr(0, 11)), std::string::npos) << "password found in the store" << suffix;
  }
}

}  // namespace
}  // namespace orvel::testing
