// A backup means the same whatever the session it is made from or restored into has set:
// the modes and character sets a MariaDB file is read in, and values at the edges (long,
// holding backslashes, NULs or carriage returns), on the real server or SQLite file, through
// the window's restore and the engine's own client.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stop_token>

#include "OrvelCore/BackupService.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/ExportEngine.h"
#include "OrvelCore/QueryService.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelPlatform/Uuid.h"
#include "ServerTestSupport.h"

using namespace orvel;
namespace fs = std::filesystem;

namespace {

using orvel::testing::commandOutput;
using orvel::testing::exec;
using orvel::testing::fileText;
using orvel::testing::replaceAll;
using orvel::testing::rows;
using orvel::testing::text;

// Every row of each relation (or query), in the order of its first column, as text.
std::vector<std::vector<std::string>> everyRow(const Session& on, const std::vector<std::string>& tables) {
  std::vector<std::vector<std::string>> out;
  for (const auto& table : tables) {
    out.push_back({"table " + table});
    for (const auto& row : rows(on, "SELECT * FROM " + table + " ORDER BY 1")) {
      std::vector<std::string> cells;
      for (std::size_t i = 0; i < row.size(); ++i) cells.push_back(text(row, i));
      out.push_back(std::move(cells));
    }
  }
  return out;
}

class ServerRoundTripState : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    DriverRegistry::registerDriver<MySQLDriver>();
    DriverRegistry::registerDriver<SQLiteDriver>();
  }
  void SetUp() override {
    dir = fs::temp_directory_path() / ("orvel-state-" + Uuid::random().string());
    fs::create_directories(dir);
    suffix = Uuid::random().string().substr(0, 8);
  }
  void TearDown() override {
    for (const auto& cleanup : cleanups) {
      try {
        cleanup();
      } catch (const std::exception&) {
      }
    }
    manager.closeAll();
    fs::remove_all(dir);
  }
  Session open(ConnectionConfig config) { return manager.open(config, std::nullopt, false, false); }

  // A MariaDB database of this test's own, dropped at the end; a session on it.
  Session freshMariaDB(const std::string& prefix, std::string& database) {
    if (!admin) admin = open(orvel::testing::testMySQLConfig("admin"));
    database = prefix + suffix;
    exec(*admin, "CREATE DATABASE `" + database + "` CHARACTER SET utf8mb4");
    cleanups.push_back([this, database] { exec(*admin, "DROP DATABASE IF EXISTS `" + database + "`"); });
    ConnectionConfig config = orvel::testing::testMySQLConfig("Shop");
    config.database = database;
    return open(config);
  }
  // An options file of the test's own for the engine's clients, so that no password
  // stands on a command line.
  fs::path mariadbOptions(const std::string& extra = "") {
    const ConnectionConfig config = orvel::testing::testMySQLConfig("Shop");
    const fs::path options = dir / "client.cnf";
    std::ofstream{options};
    fs::permissions(options, fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(options) << "[client]\nhost=" << config.host.value_or("") << "\nport=" << config.port.value_or(0)
                           << "\nuser=" << config.username.value_or("")
                           << "\npassword=" << config.password.value_or("") << "\n" << extra;
    return options;
  }
  std::string mariadb() { return "mariadb --defaults-file=" + mariadbOptions().string(); }
  // The engine's own dump of the database's objects and rows, its name replaced.
  std::string mariadbDump(const std::string& database) {
    return replaceAll(commandOutput("mariadb-dump --defaults-file=" + mariadbOptions().string() +
                                    " --routines --triggers --skip-dump-date --skip-extended-insert " + database),
                      database, "<db>");
  }
  void emptied(const std::string& database) {
    exec(*admin, "DROP DATABASE `" + database + "`");
    exec(*admin, "CREATE DATABASE `" + database + "` CHARACTER SET utf8mb4");
  }
  // Restores `file` and fails the test with each failed statement.
  BackupService::RestoreResult restoreWhole(const Session& into, const fs::path& file) {
    const auto result = BackupService::restoreSQL(into, file, false);
    std::string failures;
    for (const auto& failure : result.failures)
      failures += failure.statement.substr(0, 400) + "\n  -> " + failure.message + "\n";
    const std::string script = fileText(file);
    EXPECT_TRUE(result.failures.empty()) << failures << BackupService::restoreSummary(result)
                                         << "\n--- the file:\n" << script.substr(0, 4000);
    EXPECT_FALSE(result.stopReason) << BackupService::restoreSummary(result);
    return result;
  }
  std::string sqlMode(const Session& on) { return text(rows(on, "SELECT @@SESSION.sql_mode").at(0), 0); }

  ConnectionManager manager;
  std::optional<Session> admin;
  fs::path dir;
  std::string suffix;
  std::vector<std::function<void()>> cleanups;
};

// Objects made under NO_BACKSLASH_ESCAPES, whose text holds a backslash before a quote:
// the file sets that mode around each, and the restore cuts what follows a SET in the
// mode it set, both in a backup and in the engine's own dump, as the engine's client does.
TEST_F(ServerRoundTripState, MariaDBAFileIsCutInTheModeItSetsBeforeEachPart) {
  std::string database;
  Session session = freshMariaDB("orvel_nbe_", database);
  for (const char* statement : {
           "CREATE TABLE t1 (id INT PRIMARY KEY, v VARCHAR(20))",
           "CREATE TABLE t2 (id INT PRIMARY KEY, w VARCHAR(20))",
           "SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',NO_BACKSLASH_ESCAPES')",
           "CREATE FUNCTION fa() RETURNS VARCHAR(10) DETERMINISTIC RETURN 'a\\'",
           "CREATE VIEW paths AS SELECT 'c:\\' AS path",
           "CREATE TRIGGER tail BEFORE INSERT ON t2 FOR EACH ROW SET NEW.w = CONCAT(NEW.w, '\\')",
           "SET SESSION sql_mode = DEFAULT",
           "CREATE FUNCTION fb() RETURNS INT DETERMINISTIC RETURN 2",
           "INSERT INTO t1 VALUES (1, 'it''s'), (2, 'x\\\\y')",
           "INSERT INTO t2 VALUES (1, 'w')",
       })
    exec(session, statement);
  const std::vector<std::string> relations{"t1", "t2", "paths", "(SELECT fa(), fb()) f"};
  const std::string dumpBefore = mariadbDump(database);
  const auto rowsBefore = everyRow(session, relations);
  ASSERT_EQ(rowsBefore[4], (std::vector<std::string>{"1", "w\\"}));  // the trigger's backslash

  const auto file = dir / "backup.sql";
  BackupService::backupSQL(session, std::nullopt, {true, true, 100}, file);
  const auto dumpFile = dir / "dump.sql";
  std::ofstream(dumpFile, std::ios::binary) << mariadbDump(database);
  for (const auto& replayed : {file, dumpFile}) {
    emptied(database);
    exec(session, "USE `" + database + "`");
    restoreWhole(session, replayed);
    EXPECT_EQ(mariadbDump(database), dumpBefore) << replayed;
    EXPECT_EQ(everyRow(session, relations), rowsBefore) << replayed;
  }
  emptied(database);
  commandOutput(mariadb() + " " + database + " < " + file.string());
  EXPECT_EQ(mariadbDump(database), dumpBefore);
}

// A backup made from a session whose mode quotes names with " and reads backslashes as
// plain, restored into one whose mode reads backslashes as plain: the file is read as it
// was written, and each session keeps its own mode.
TEST_F(ServerRoundTripState, MariaDBABackupPinsTheModeItsTextIsWrittenFor) {
  std::string database;
  Session session = freshMariaDB("orvel_pin_", database);
  for (const char* statement : {
           "CREATE TABLE e (id INT AUTO_INCREMENT PRIMARY KEY, x ENUM('x\\\\y', 'p') DEFAULT 'x\\\\y',"
           " d VARCHAR(10) DEFAULT 'q\\\\r', v TEXT, c CHAR(5))",
           "INSERT INTO e (id, v, c) VALUES (0, 'x\\\\y', 'ab'), (5, 'it''s \\\\'' ', NULL)",
           "CREATE TABLE `q\"t` (`a\"b` INT)",
           "INSERT INTO `q\"t` VALUES (7)",
           "CREATE VIEW ev AS SELECT id, CONCAT(v, '\\\\') AS w FROM e",
       })
    exec(session, statement);
  const std::vector<std::string> relations{"e", "`q\"t`", "ev"};
  const std::string dumpBefore = mariadbDump(database);
  const auto rowsBefore = everyRow(session, relations);

  const std::string readingMode = "ANSI_QUOTES,NO_BACKSLASH_ESCAPES,PAD_CHAR_TO_FULL_LENGTH";
  exec(session, "SET SESSION sql_mode = '" + readingMode + "', NAMES latin1");
  const auto file = dir / "backup.sql";
  BackupService::backupSQL(session, std::nullopt, {true, true, 100}, file);
  EXPECT_EQ(sqlMode(session), readingMode);
  EXPECT_EQ(text(rows(session, "SELECT @@SESSION.character_set_client").at(0), 0), "latin1");
  exec(session, "SET NAMES utf8mb4");

  emptied(database);
  exec(session, "USE `" + database + "`");
  exec(session, "SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'");
  restoreWhole(session, file);
  EXPECT_EQ(sqlMode(session), "NO_BACKSLASH_ESCAPES");
  exec(session, "SET SESSION sql_mode = DEFAULT");
  EXPECT_EQ(mariadbDump(database), dumpBefore);
  EXPECT_EQ(everyRow(session, relations), rowsBefore);

  // The engine's client, in a session whose mode reads backslashes as plain.
  emptied(database);
  std::ofstream(dir / "nbe.sql") << "SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES';\n" << fileText(file);
  commandOutput(mariadb() + " " + database + " < " + (dir / "nbe.sql").string());
  EXPECT_EQ(mariadbDump(database), dumpBefore);
}

// A routine and a view made by a client whose character set was sjis come back equal:
// their text, written as UTF-8, is read as UTF-8.
TEST_F(ServerRoundTripState, MariaDBARoutineMadeInAnotherClientCharacterSetComesBackEqual) {
  std::string database;
  Session session = freshMariaDB("orvel_sjis_", database);
  const std::string utf8 =
      "CREATE FUNCTION fj() RETURNS VARCHAR(20) CHARSET utf8mb4 DETERMINISTIC RETURN CONCAT('\xE3\x82\xA2', '\xE6\xBC\xA2');\n"
      "CREATE VIEW vj AS SELECT '\xE3\x82\xA2\xE3\x82\xA4' AS kana;\n";
  std::ofstream(dir / "sjis-utf8.sql", std::ios::binary) << utf8;
  commandOutput("iconv -f UTF-8 -t SHIFT_JIS " + (dir / "sjis-utf8.sql").string() + " > " + (dir / "sjis.sql").string());
  commandOutput(mariadb() + " --default-character-set=sjis " + database + " < " + (dir / "sjis.sql").string());
  const std::vector<std::string> relations{"(SELECT HEX(fj()), HEX(kana) FROM vj) j"};
  const auto rowsBefore = everyRow(session, relations);
  ASSERT_EQ(rowsBefore.at(1).at(0), "E382A2E6BCA2");
  auto body = [&] {
    return text(rows(session, "SELECT HEX(ROUTINE_DEFINITION) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = "
                              "DATABASE()").at(0), 0);
  };
  const std::string bodyBefore = body();

  const auto file = dir / "backup.sql";
  BackupService::backupSQL(session, std::nullopt, {true, true, 100}, file);
  emptied(database);
  exec(session, "USE `" + database + "`");
  restoreWhole(session, file);
  EXPECT_EQ(everyRow(session, relations), rowsBefore);
  EXPECT_EQ(body(), bodyBefore);
  emptied(database);
  commandOutput(mariadb() + " " + database + " < " + file.string());
  EXPECT_EQ(everyRow(session, relations), rowsBefore);
}

// Values a SELECT * does not read or a hex literal would not fit: INVISIBLE columns,
// and values of 9 MB below the server's 16 MB max_allowed_packet in a row above it; a view
// whose table alias is named as the database.
TEST_F(ServerRoundTripState, MariaDBInvisibleColumnsLongValuesAndAliasesNamedAsTheDatabaseComeBack) {
  std::string database;
  Session session = freshMariaDB("orvel_values_", database);
  const std::string alias = "`" + database + "`";
  for (const std::string& statement : {
           std::string("CREATE TABLE t2 (id INT PRIMARY KEY, secret INT INVISIBLE DEFAULT 7, note TEXT INVISIBLE)"),
           std::string("INSERT INTO t2 (id, secret, note) VALUES (1, 42, 'hidden'), (2, NULL, NULL)"),
           std::string("CREATE TABLE big (id INT PRIMARY KEY, body LONGBLOB, words LONGTEXT)"),
           // Each value below max_allowed_packet, the row above it.
           std::string("INSERT INTO big VALUES (1, REPEAT(UNHEX('00FF5C27'), 2359296), "
                       "REPEAT('back\\\\slash\\r', 800000)), (2, 'small', 'x')"),
           std::string("CREATE TABLE a1 (id INT, v INT)"),
           std::string("CREATE TABLE a2 (id INT, v INT)"),
           std::string("INSERT INTO a1 VALUES (1, 10)"),
           std::string("INSERT INTO a2 VALUES (1, 20)"),
           "CREATE VIEW aliased AS SELECT " + alias + ".v FROM a1 AS " + alias + " JOIN a2 ON a2.id = " + alias + ".id",
       })
    exec(session, statement);
  const std::vector<std::string> relations{"(SELECT id, secret, note FROM t2) t",
                                           "(SELECT id, MD5(body), LENGTH(body), MD5(words) FROM big) b", "aliased"};
  const auto rowsBefore = everyRow(session, relations);
  ASSERT_EQ(rowsBefore.at(1), (std::vector<std::string>{"1", "42", "hidden"}));
  ASSERT_EQ(rowsBefore.back(), (std::vector<std::string>{"10"}));

  const auto file = dir / "backup.sql";
  BackupService::backupSQL(session, std::nullopt, {true, true, 100}, file);
  emptied(database);
  exec(session, "USE `" + database + "`");
  restoreWhole(session, file);
  EXPECT_EQ(everyRow(session, relations), rowsBefore);
  emptied(database);
  commandOutput(mariadb() + " " + database + " < " + file.string());
  EXPECT_EQ(everyRow(session, relations), rowsBefore);

  // A file of the table alone reads its INVISIBLE columns too.
  const auto script = BackupService::tableScript(session, SchemaObject{SchemaObjectKind::table, "t2", database});
  const auto read = rows(session, script.rowsQuery + " ORDER BY 1");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].size(), 3u) << script.rowsQuery;
}

// The file of one table whose default draws from a sequence makes that sequence, at its
// position, where it is missing.
TEST_F(ServerRoundTripState, MariaDBATableFileMakesTheSequenceItsDefaultDrawsFrom) {
  std::string database, other;
  Session session = freshMariaDB("orvel_seqfile_", database);
  Session into = freshMariaDB("orvel_seqinto_", other);
  for (const char* statement : {"CREATE SEQUENCE s1 START WITH 10 INCREMENT BY 5",
                                "CREATE TABLE uses (id INT DEFAULT NEXTVAL(s1) PRIMARY KEY, v INT)",
                                "INSERT INTO uses (v) VALUES (1), (2)"})
    exec(session, statement);
  const auto script = BackupService::tableScript(session, SchemaObject{SchemaObjectKind::table, "uses", database});
  const std::string next = text(rows(session, "SELECT next_not_cached_value FROM s1").at(0), 0);
  const auto file = dir / "uses.sql";
  std::ofstream(file) << script.create << ";\n";
  restoreWhole(into, file);
  exec(into, "INSERT INTO uses (v) VALUES (3)");
  // From where the sequence stands, as the engine's dump sets it: past the values cached.
  EXPECT_EQ(text(rows(into, "SELECT id FROM uses WHERE v = 3").at(0), 0), next);
}

// A restore into a view over a table without transactions: a failed INSERT of several
// rows keeps the rows before the refused one, and none is sent again.
TEST_F(ServerRoundTripState, MariaDBAFailedInsertIntoAViewOverATableWithoutTransactionsIsNotSentAgain) {
  std::string database;
  Session session = freshMariaDB("orvel_viewmy_", database);
  exec(session, "CREATE TABLE kept (id INT, v INT CHECK (v > 0)) ENGINE=MyISAM");
  exec(session, "CREATE VIEW through AS SELECT id, v FROM kept");
  const auto file = dir / "rows.sql";
  std::ofstream(file) << "INSERT INTO through (id, v) VALUES\n  (1, 1),\n  (2, 2),\n  (3, -3),\n  (4, 4);\n";
  const auto result = BackupService::restoreSQL(session, file, false);
  EXPECT_EQ(everyRow(session, {"kept"}), (std::vector<std::vector<std::string>>{{"table kept"}, {"1", "1"}, {"2", "2"}}));
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_NE(result.failures[0].message.find("none was sent again"), std::string::npos) << result.failures[0].message;
}

// A statement that failed holding most of the file says so.
TEST_F(ServerRoundTripState, MariaDBARestoreWhoseFailuresHoldMostOfTheFileSaysSo) {
  std::string database;
  Session session = freshMariaDB("orvel_most_", database);
  const auto file = dir / "broken.sql";
  std::string script = "CREATE TABLE one (id INT);\nSELECT 'unclosed;\n";
  for (int i = 0; i < 50; ++i) script += "INSERT INTO one VALUES (" + std::to_string(i) + ");\n";
  std::ofstream(file) << script;
  const auto result = BackupService::restoreSQL(session, file, false);
  ASSERT_EQ(result.failures.size(), 1u);
  const std::string summary = BackupService::restoreSummary(result);
  EXPECT_NE(summary.find("most of it did not run"), std::string::npos) << summary;
}

// SQLite: texts holding a NUL or a carriage return, a contentless FTS4 table beside other
// tables, and a table file's AUTOINCREMENT counter.
TEST_F(ServerRoundTripState, SQLiteTextsWithNULAndCRAndAContentlessFTS4TableComeBack) {
  auto emptyFile = [&](const std::string& name) {
    const auto path = dir / name;
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_close(db);
    return path;
  };
  const auto original = emptyFile("original.sqlite");
  Session session = open(ConnectionConfig::sqlite(original.string(), "Shop"));
  for (const char* statement : {
           "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT)",
           "INSERT INTO t (v) VALUES ('a' || char(0) || 'b'), ('line' || char(13) || char(10) || 'next'),"
           " (char(13)), ('tail' || char(13)), ('it''s')",
           "DELETE FROM t WHERE id = 5",
           "CREATE VIRTUAL TABLE idx USING fts4(body, content=\"\")",
           "INSERT INTO idx (docid, body) VALUES (1, 'hello world')",
       })
    exec(session, statement);
  const std::vector<std::string> relations{"(SELECT id, hex(v), typeof(v) FROM t) r",
                                           "(SELECT name, seq FROM sqlite_sequence) s"};
  const auto rowsBefore = everyRow(session, relations);

  const auto file = dir / "backup.sql";
  const auto made = BackupService::backupSQL(session, std::nullopt, {true, true, 100}, file);
  ASSERT_EQ(made.leftOut.size(), 1u);
  EXPECT_TRUE(made.leftOut[0].starts_with("TABLE idx: ")) << made.leftOut[0];
  const auto restored = emptyFile("restored.sqlite");
  Session into = open(ConnectionConfig::sqlite(restored.string(), "Restored"));
  restoreWhole(into, file);
  EXPECT_EQ(everyRow(into, relations), rowsBefore);
  EXPECT_EQ(rows(into, "SELECT name FROM sqlite_master WHERE name = 'idx'").size(), 1u);
  const auto replayed = emptyFile("replayed.sqlite");
  commandOutput("sqlite3 " + replayed.string() + " < " + file.string());
  Session replay = open(ConnectionConfig::sqlite(replayed.string(), "Replayed"));
  EXPECT_EQ(everyRow(replay, relations), rowsBefore);

  // A file of the table alone carries its counter.
  const auto script = BackupService::tableScript(session, SchemaObject{SchemaObjectKind::table, "t", std::nullopt});
  const auto alone = emptyFile("alone.sqlite");
  Session aloneSession = open(ConnectionConfig::sqlite(alone.string(), "Alone"));
  std::ofstream(dir / "alone.sql") << script.create << ";\n" << script.afterRows << ";\n";
  restoreWhole(aloneSession, dir / "alone.sql");
  EXPECT_EQ(everyRow(aloneSession, {"(SELECT name, seq FROM sqlite_sequence) s"}),
            (std::vector<std::vector<std::string>>{rowsBefore.begin() + 5, rowsBefore.end()}));
}

// SQLite: a text whose bytes are no UTF-8 (a lone byte past ASCII, a cut sequence, an
// encoded surrogate, an overlong NUL, beside a NUL and a CR) comes back byte for byte from a
// backup, through the window's restore and the sqlite3 client, and from a file of the
// table alone as Export SQL writes it; the grid still shows U+FFFD for what it cannot read.
TEST_F(ServerRoundTripState, SQLiteTextThatIsNoUTF8ComesBackByteForByte) {
  auto emptyFile = [&](const std::string& name) {
    const auto path = dir / name;
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_close(db);
    return path;
  };
  const auto original = emptyFile("original.sqlite");
  Session session = open(ConnectionConfig::sqlite(original.string(), "Shop"));
  exec(session, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT, w ANY, k TEXT UNIQUE)");
  const char* texts[] = {"61FF62", "FF", "E282", "EDA080", "C080", "6100FF0D0A62", "C3A9",
                         // longer than a cell holds in line, and longer than a backup's arena takes
                         "41424344454647484950515253545556575859FE5A", nullptr};
  int id = 0;
  std::string longText;
  for (int i = 0; i < 300; ++i) longText += "78";
  for (const char* hexText : texts) {
    const std::string value = hexText ? std::string("CAST(X'") + hexText + "' AS TEXT)" : "CAST(X'" + longText + "FF' AS TEXT)";
    ++id;
    exec(session, "INSERT INTO t VALUES (" + std::to_string(id) + ", " + value + ", " + value + ", " + value + ")");
  }
  EXPECT_EQ(text(rows(session, "SELECT v FROM t WHERE id = 1").at(0), 0), "a\xEF\xBF\xBD" "b");
  const std::vector<std::string> relations{"(SELECT id, hex(v), typeof(v), hex(w), typeof(w), hex(k), typeof(k) FROM t) r"};
  const auto rowsBefore = everyRow(session, relations);

  const auto file = dir / "backup.sql";
  BackupService::backupSQL(session, std::nullopt, {true, true, 3}, file);
  const auto restored = emptyFile("restored.sqlite");
  Session into = open(ConnectionConfig::sqlite(restored.string(), "Restored"));
  restoreWhole(into, file);
  EXPECT_EQ(everyRow(into, relations), rowsBefore);
  const auto replayed = emptyFile("replayed.sqlite");
  commandOutput("sqlite3 " + replayed.string() + " < " + file.string());
  Session replay = open(ConnectionConfig::sqlite(replayed.string(), "Replayed"));
  EXPECT_EQ(everyRow(replay, relations), rowsBefore);

  // The rows of a file of the table alone, read and written as Export SQL does.
  const auto script = BackupService::tableScript(session, SchemaObject{SchemaObjectKind::table, "t", std::nullopt});
  const auto tableFile = dir / "alone.sql";
  {
    auto stream = QueryService::execute(script.rowsQuery, session, std::nullopt, false, false);
    ExportEngine::exportStream(stream, tableFile, ExportFormat::sqlInsert(script.rowsInto, session.dialect, 2, script.create + ";\n"));
  }
  const auto alone = emptyFile("alone.sqlite");
  Session aloneSession = open(ConnectionConfig::sqlite(alone.string(), "Alone"));
  restoreWhole(aloneSession, tableFile);
  EXPECT_EQ(everyRow(aloneSession, relations), rowsBefore);
}

// A stop asked between two catalogue reads, when no statement runs to be cancelled (here
// as the backup comes to its first table), stops the next read before it starts: the
// server counts no SHOW CREATE TABLE of the session after the stop, the backup ends
// stopped without a file, and the session's mode is as it was.
TEST_F(ServerRoundTripState, MariaDBAStopAskedBetweenTwoCatalogueReadsStopsTheNext) {
  std::string database;
  Session session = freshMariaDB("orvel_stopread_", database);
  exec(session, "CREATE TABLE first (id INT PRIMARY KEY)");
  exec(session, "CREATE TABLE second (id INT PRIMARY KEY)");
  exec(session, "SET SESSION sql_mode = 'ANSI_QUOTES'");
  const std::string modeBefore = sqlMode(session);
  const auto showCreates = [&] {
    return text(rows(session, "SHOW SESSION STATUS LIKE 'Com_show_create_table'").at(0), 1);
  };
  std::stop_source stop;
  std::string atStop;
  const auto file = dir / "stopped.sql";
  try {
    BackupService::backupSQL(
        session, std::nullopt, {true, true, 100}, file,
        [&](std::int64_t index, std::int64_t, const std::string&) {
          if (index != 0) return;
          atStop = showCreates();
          stop.request_stop();
        },
        stop.get_token());
    ADD_FAILURE() << "the stopped backup ended as done";
  } catch (const DriverError& error) {
    EXPECT_EQ(error.kind(), DriverError::Kind::cancelled) << error.message();
  }
  ASSERT_TRUE(stop.stop_requested());
  EXPECT_EQ(showCreates(), atStop) << "the backup went on reading the catalogue after it was stopped";
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(sqlMode(session), modeBefore);
}

// The same on a SQLite file: the stop comes as the backup reaches its first table, just
// after another connection took the file's lock, which the next read would wait on for the
// busy time-out and then fail; it is stopped before it starts instead.
TEST_F(ServerRoundTripState, SQLiteAStopAskedBetweenTwoCatalogueReadsStopsTheNext) {
  const auto path = dir / "stopped.sqlite";
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  Session session = open(ConnectionConfig::sqlite(path.string(), "Shop"));
  exec(session, "CREATE TABLE first (id INTEGER PRIMARY KEY)");
  exec(session, "CREATE TABLE second (id INTEGER PRIMARY KEY)");
  std::stop_source stop;
  bool held = false;
  const auto file = dir / "stopped.sql";
  try {
    BackupService::backupSQL(
        session, std::nullopt, {true, true, 100}, file,
        [&](std::int64_t index, std::int64_t, const std::string&) {
          if (index != 0) return;
          held = sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
          stop.request_stop();
        },
        stop.get_token());
    ADD_FAILURE() << "the stopped backup ended as done";
  } catch (const DriverError& error) {
    EXPECT_EQ(error.kind(), DriverError::Kind::cancelled) << error.message();
  }
  EXPECT_TRUE(held) << sqlite3_errmsg(holder);
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_TRUE(stop.stop_requested());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(rows(session, "SELECT name FROM sqlite_master ORDER BY name").size(), 2u);
}

}  // namespace
