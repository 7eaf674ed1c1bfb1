// Generated databases, made, backed up and restored each in a session state of its own:
// MariaDB sql_mode flags and client character sets, objects whose text reads otherwise in
// another mode, rows of generated values (random bytes, latin1 text, NUL, CR, LF,
// backslashes and quotes, long values, INVISIBLE and generated columns); SQLite tables of
// every storage class, texts that are no UTF-8 among them. Each restore, through the window's road and the engine's own
// client, is compared with the engine's dump of the original and every row's bytes.
// DIZUVAD_RANDOM_SEED sets the seed, DIZUVAD_RANDOM_TRIALS how many databases each engine
// gets (a few in CI); a finding is printed with the seed and trial that made it.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "OrvelCore/BackupService.h"
#include "OrvelCore/ConnectionManager.h"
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
using orvel::testing::replaceAll;
using orvel::testing::rows;
using orvel::testing::text;

// A busy machine may refuse a client's connection: each client command is tried three times.
constexpr int kClientTries = 3;

// An unset or empty variable gives the fallback. Text that does not begin with a number reads as
// 0, and 0 trials generate no database.
std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The loop variable is unsigned so that a byte past 0x7F still gives two indexes from 0 to 15:
  // 0xC3 becomes "C3".
  for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 0xF]};
  return out;
}

// Every row of `query` as text, in its order.
std::vector<std::vector<std::string>> allRows(const Session& on, const std::string& query) {
  std::vector<std::vector<std::string>> out;
  for (const auto& row : rows(on, query)) {
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < row.size(); ++i) cells.push_back(text(row, i));
    out.push_back(std::move(cells));
  }
  return out;
}

// The pieces generated values are made of: where a reading of the text goes wrong.
const std::vector<std::string> kPieces{"\\", "'", "\"", "`", "\r", "\n", "\r\n", std::string(1, '\0'), ";", ";;",
                                       "--", "/*", "*/", "$$", "x", "ü", "😀", " ", "\t", "\\'", "''", "\x1a"};

// Bytes that are no UTF-8 (a lone continuation, cut sequences, an encoded surrogate, an
// overlong NUL, a five-byte form), which SQLite keeps in a TEXT as given.
const std::vector<std::string> kNoUTF8{"\x80", "\xff", "\xc3", "\xe2\x82", "\xed\xa0\x80", "\xc0\x80",
                                       "\xf8\x88\x80\x80\x80"};

// Gives each test a temporary directory and a name suffix of its own. Both come from a random Uuid
// and not from the seed, so runs side by side do not meet in one directory or database, while the
// generated values follow the seed.
class ServerRoundTripGenerated : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    DriverRegistry::registerDriver<MySQLDriver>();
    DriverRegistry::registerDriver<SQLiteDriver>();
  }
  void SetUp() override {
    dir = fs::temp_directory_path() / ("orvel-generated-" + Uuid::random().string());
    fs::create_directories(dir);
    suffix = Uuid::random().string().substr(0, 8);
    seed = envNumber("DIZUVAD_RANDOM_SEED", 89);
    trials = envNumber("DIZUVAD_RANDOM_TRIALS", 4);
  }
  void TearDown() override {
    // Sessions go first, as those on SQLite files have them open inside the directory removed
    // next.
    manager.closeAll();
    fs::remove_all(dir);
  }
  Session open(ConnectionConfig config) { return manager.open(config, std::nullopt, false, false); }

  std::string generatedText(std::mt19937_64& random, std::size_t pieces) {
    std::string out;
    // `pieces` counts entries of kPieces, not bytes: one entry is 1 to 4 bytes long. Neighbours
    // may join into something new, as a backslash followed by a quote does.
    for (std::size_t i = 0; i < pieces; ++i) out += kPieces[random() % kPieces.size()];
    return out;
  }
  // The same, one time in three with bytes that are no UTF-8 somewhere in it.
  std::string generatedBytesText(std::mt19937_64& random, std::size_t pieces) {
    std::string out = generatedText(random, pieces);
    // The + 1 lets the bytes land at the very end too. The position counts bytes, so it may also
    // fall inside ü or 😀 and cut that character in two.
    if (random() % 3 == 0) out.insert(random() % (out.size() + 1), kNoUTF8[random() % kNoUTF8.size()]);
    return out;
  }

  ConnectionManager manager;
  fs::path dir;
  std::string suffix;
  std::uint64_t seed = 0, trials = 0;
};

// A MariaDB string literal of `text` as a session of `noBackslashEscapes` reads it.
std::string mariadbLiteral(std::string_view text, bool noBackslashEscapes) {
  // A doubled quote is read alike in both modes, but a backslash escape is not: under
  // NO_BACKSLASH_ESCAPES a doubled backslash would be stored as two, and \0 as a backslash and a
  // zero digit. The two characters \' become '\\''' by default and '\''' in that mode.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "''";
    else if (c == '\\' && !noBackslashEscapes) out += "\\\\";
    else if (c == '\0' && !noBackslashEscapes) out += "\\0";
    else out += c;
  }
  return out + "'";
}

// A session state: sql_mode flags that change how text reads or values are given back,
// and a client character set.
struct MariaDBState {
  std::string sqlMode;
  std::string names;
  std::string timeZone;
  // Repeats what sqlMode says of NO_BACKSLASH_ESCAPES, so the two must be set together;
  // mariadbLiteral is given this flag and never reads the list.
  bool noBackslashEscapes = false;
  std::string describe() const { return "sql_mode '" + sqlMode + "', NAMES " + names + ", time_zone " + timeZone; }
};

// Takes eleven draws whatever they give: one for each of the nine flags, which is set one time in
// three, then one for the character set and one for the time zone. Adding an entry to a list
// changes what a known seed and trial make.
MariaDBState mariadbState(std::mt19937_64& random) {
  static const std::vector<std::string> flags{"ANSI_QUOTES", "NO_BACKSLASH_ESCAPES", "PAD_CHAR_TO_FULL_LENGTH",
                                              "NO_AUTO_VALUE_ON_ZERO", "STRICT_TRANS_TABLES", "IGNORE_SPACE",
                                              "PIPES_AS_CONCAT", "NO_ZERO_DATE", "HIGH_NOT_PRECEDENCE"};
  static const std::vector<std::string> names{"utf8mb4", "utf8mb3", "latin1"};
  MariaDBState state;
  for (const auto& flag : flags) {
    if (random() % 3 != 0) continue;
    state.sqlMode += (state.sqlMode.empty() ? "" : ",") + flag;
    state.noBackslashEscapes = state.noBackslashEscapes || flag == "NO_BACKSLASH_ESCAPES";
  }
  state.names = names[random() % names.size()];
  static const std::vector<std::string> zones{"+00:00", "+05:30", "-08:00", "+13:00"};
  state.timeZone = zones[random() % zones.size()];
  return state;
}

// The mode given replaces the session's whole mode. Under latin1 the server takes each byte of a
// UTF-8 literal as a character, so ü is stored as two; that does no harm, since a restore is
// compared with what was stored and not with what was generated.
void enter(const Session& on, const MariaDBState& state) {
  exec(on, "SET NAMES " + state.names);
  exec(on, "SET SESSION sql_mode = '" + state.sqlMode + "', time_zone = '" + state.timeZone + "'");
}

// One trial makes a database, records its dump and rows, backs it up, then twice empties it and
// fills it from the file: by restoreSQL, then by the mariadb client. Each filling has to match the
// record taken before the backup.
TEST_F(ServerRoundTripGenerated, MariaDBDatabasesComeBackWhateverTheSessionsStates) {
  Session admin = open(orvel::testing::testMySQLConfig("admin"));
  const ConnectionConfig server = orvel::testing::testMySQLConfig("Shop");
  const fs::path options = dir / "client.cnf";
  // The order matters: the file is created empty, then closed to other users, and only then given
  // the password. The second stream truncates the file but leaves its permissions.
  std::ofstream{options};
  fs::permissions(options, fs::perms::owner_read | fs::perms::owner_write);
  std::ofstream(options) << "[client]\nhost=" << server.host.value_or("") << "\nport=" << server.port.value_or(0)
                         << "\nuser=" << server.username.value_or("") << "\npassword=" << server.password.value_or("")
                         << "\n";
  std::size_t clean = 0;
  for (std::uint64_t trial = 0; trial < trials; ++trial) {
    // Each trial starts a sequence of its own, so its values do not depend on how much the trials
    // before it drew. Seed 89 and trial 2 start from 89 * 1000003 + 2 = 89000269.
    std::mt19937_64 random(seed * 1000003 + trial);
    const std::string database = "orvel_gen_" + suffix + "_" + std::to_string(trial);
    exec(admin, "CREATE DATABASE `" + database + "` CHARACTER SET utf8mb4");
    struct Dropped {  // also when a step throws
      const Session& admin;
      std::string database;
      // Runs at the end of the trial, on the break below, and while an exception unwinds. An
      // exception leaving it then would end the process, so a failed DROP is swallowed.
      ~Dropped() {
        try {
          exec(admin, "DROP DATABASE IF EXISTS `" + database + "`");
        } catch (const std::exception&) {
        }
      }
    } dropped{admin, database};
    ConnectionConfig config = server;
    config.database = database;
    // All three states are drawn before any value, in this order, so they depend on the seed and
    // trial alone.
    const MariaDBState made = mariadbState(random), backedUp = mariadbState(random), restored = mariadbState(random);
    const std::string where = "seed " + std::to_string(seed) + " trial " + std::to_string(trial) + ": made in " +
                              made.describe() + ", backed up in " + backedUp.describe() + ", restored in " +
                              restored.describe();
    // Adds the seed, trial and states to any failure reported until the end of this trial.
    SCOPED_TRACE(where);
    {
      Session session = open(config);
      enter(session, made);
      const bool nbe = made.noBackslashEscapes;
      // utf8mb3 has no characters outside the BMP.
      auto literal = [&](const std::string& value) {
        return mariadbLiteral(made.names == "utf8mb3" ? replaceAll(value, "😀", "x") : value, nbe);
      };
      // ASCII object texts: a client character set of their own reads them alike.
      auto asciiText = [&](std::size_t pieces) {
        // Here the argument is a least length in bytes, not a number of pieces. The pieces that
        // pass the test are one or two bytes long, so asciiText(3) gives 3 or 4 bytes; pieces with
        // control characters or bytes past ASCII are drawn again.
        std::string value;
        while (value.size() < pieces) {
          const std::string piece = kPieces[random() % kPieces.size()];
          if (std::all_of(piece.begin(), piece.end(), [](char c) { return c > 0x1f && c < 0x7f; })) value += piece;
        }
        return value;
      };
      const std::string label = asciiText(3), fallback = asciiText(3), viewText = asciiText(4), fnText = asciiText(3);
      const bool invisible = random() % 2 == 0, generated = random() % 2 == 0;
      // Several columns depend on the session: a TIMESTAMP is written and read in its time zone,
      // PAD_CHAR_TO_FULL_LENGTH changes what a CHAR gives back, and `l` holds latin1 inside a
      // utf8mb4 database.
      std::string create = "CREATE TABLE `g` (`id` INT PRIMARY KEY, `t` LONGTEXT, `b` LONGBLOB, `l` TEXT CHARACTER SET latin1,"
                           " `c` CHAR(8), `ts` TIMESTAMP(6) NULL, `e` ENUM(" + literal(label) + ", 'plain'), `d` VARCHAR(40) DEFAULT " +
                           literal(fallback);
      // SELECT * passes over an INVISIBLE column, so its values survive only if the backup names
      // it.
      if (invisible) create += ", `hid` VARCHAR(40) INVISIBLE DEFAULT " + literal(fallback);
      // The server computes this column, so no INSERT may give it a value.
      if (generated) create += ", `gen` VARCHAR(200) AS (CONCAT(`c`, " + literal(label) + ")) VIRTUAL";
      exec(session, create + ")");
      exec(session, "CREATE VIEW `gv` AS SELECT `id`, CONCAT(`c`, " + literal(viewText) + ") AS `w` FROM `g`");
      exec(session, "CREATE FUNCTION `gf`() RETURNS VARCHAR(40) DETERMINISTIC RETURN " + literal(fnText));
      // Shows whether a restore fires the trigger on rows that already went through it. No INSERT
      // below names `d`, so it is stored as fallback + fnText; with the trigger in place before
      // the rows, a restore would store fallback + fnText + fnText.
      exec(session, "CREATE TRIGGER `gt` BEFORE INSERT ON `g` FOR EACH ROW SET NEW.`d` = CONCAT(NEW.`d`, " +
                        literal(fnText) + ")");
      const int count = 3 + static_cast<int>(random() % 8);
      for (int id = 1; id <= count; ++id) {
        // From 0 to 39 bytes of any value, sent as a hex literal so that neither the mode nor the
        // character set can change them.
        std::string bytes(random() % 40, '\0');
        for (auto& byte : bytes) byte = static_cast<char>(random());
        std::string latin(random() % 20, '\0');
        // Gives 0x20 to 0xFF, which leaves out the control characters below the space.
        for (auto& byte : latin) byte = static_cast<char>(0x20 + random() % 0xE0);
        std::string longText = generatedText(random, 1 + random() % 30);
        std::string blob = "X'" + hex(bytes) + "'";
        // One value in six is long: eight pieces repeated 8000 to 47999 times. The server does the
        // repeating, so the INSERT itself stays short.
        if (random() % 6 == 0) longText = "REPEAT(" + literal(generatedText(random, 8)) + ", " +
                                          std::to_string(8000 + random() % 40000) + ")";
        else longText = literal(longText);
        // At most 39 bytes 31999 times, about 1.2 MB.
        if (random() % 6 == 0) blob = "REPEAT(" + blob + ", " + std::to_string(2000 + random() % 30000) + ")";
        std::string columns = "`id`, `t`, `b`, `l`, `c`, `ts`, `e`";
        // The _latin1 introducer makes the bytes latin1 characters whatever SET NAMES said. The
        // seconds run from 86400 to 2000086399: below the 2147483647 a 32-bit timestamp ends at,
        // and a day past its start, so that the local time at -08:00 is still in 1970.
        std::string values = std::to_string(id) + ", " + longText + ", " + blob + ", _latin1 X'" + hex(latin) +
                             "', " + literal(asciiText(1).substr(0, 6)) + ", FROM_UNIXTIME(" +
                             std::to_string(86400 + random() % 2000000000) + "." + std::to_string(random() % 1000000) +
                             "), " +
                             (random() % 2 ? literal(label) : std::string("'plain'"));
        if (invisible) {
          columns += ", `hid`";
          values += ", " + literal(generatedText(random, 4));
        }
        exec(session, "INSERT INTO `g` (" + columns + ") VALUES (" + values + ")");
      }
      manager.close(session.id);
    }
    // HEX gives the stored bytes and UNIX_TIMESTAMP a number free of the time zone, so equal rows
    // read equal and a difference shows to the byte.
    const std::string query = "SELECT `id`, HEX(`t`), HEX(`b`), HEX(`l`), HEX(`c`), UNIX_TIMESTAMP(`ts`), HEX(`e`), HEX(`d`) FROM `g` ORDER BY `id`";
    auto describe = [&](const Session& on) {
      auto out = allRows(on, query);
      auto extra = allRows(on, "SELECT HEX(`w`), HEX(`gf`()) FROM `gv` ORDER BY `id`");
      out.insert(out.end(), extra.begin(), extra.end());
      // Only some trials have `hid` or `gen`, and naming a missing column would fail the query, so
      // the catalogue is asked first.
      for (const auto& row : allRows(on, "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                                         "DATABASE() AND TABLE_NAME = 'g' AND COLUMN_NAME IN ('hid', 'gen')"))
        for (auto more : allRows(on, "SELECT HEX(`" + row.at(0) + "`) FROM `g` ORDER BY `id`")) out.push_back(more);
      return out;
    };
    // Covers what the row queries do not see: the table definition, and the mode and character set
    // kept with the routine, trigger and view. Without --skip-dump-date two dumps of equal
    // databases would differ in their last line.
    auto dump = [&] {
      return replaceAll(commandOutput("mariadb-dump --defaults-file=" + options.string() +
                                      " --routines --triggers --skip-dump-date --skip-extended-insert " + database,
                                      true, kClientTries),
                        database, "<db>");
    };
    // One session reads before and after, in a fixed character set and the default mode. It stays
    // open while admin drops the database and creates it again; the name is the same, so its
    // unqualified queries find the new tables.
    Session reader = open(config);
    exec(reader, "SET NAMES utf8mb4");
    exec(reader, "SET SESSION sql_mode = DEFAULT");
    const std::string dumpBefore = dump();
    const auto rowsBefore = describe(reader);

    const auto file = dir / ("g" + std::to_string(trial) + ".sql");
    {
      Session backing = open(config);
      enter(backing, backedUp);
      BackupService::backupSQL(backing, std::nullopt, {true, true, 1 + static_cast<long long>(random() % 5)}, file);
      manager.close(backing.id);
    }
    // Starts again from nothing, so that no object left from the original or from the first
    // restore can make a comparison pass or a CREATE fail.
    auto emptied = [&] {
      exec(admin, "DROP DATABASE `" + database + "`");
      exec(admin, "CREATE DATABASE `" + database + "` CHARACTER SET utf8mb4");
    };
    emptied();
    // An EXPECT records a failure but does not tell the loop, so each result is also gathered
    // here.
    bool same = true;
    {
      Session restoring = open(config);
      enter(restoring, restored);
      const auto result = BackupService::restoreSQL(restoring, file, false);
      EXPECT_TRUE(result.failures.empty()) << BackupService::restoreSummary(result) << "\n"
                                           << (result.failures.empty() ? "" : result.failures[0].statement.substr(0, 300) +
                                                                                 " -> " + result.failures[0].message);
      same = same && result.failures.empty();
      manager.close(restoring.id);
    }
    const std::string dumpRestored = dump();
    EXPECT_EQ(dumpRestored, dumpBefore);
    EXPECT_EQ(describe(reader), rowsBefore);
    same = same && dumpRestored == dumpBefore && describe(reader) == rowsBefore;
    // The client must build everything from the file itself, not on top of what restoreSQL just
    // made.
    emptied();
    commandOutput("mariadb --defaults-file=" + options.string() + " " + database + " < " + file.string(), true, kClientTries);
    const std::string dumpReplayed = dump();
    EXPECT_EQ(dumpReplayed, dumpBefore) << "replayed by the client";
    EXPECT_EQ(describe(reader), rowsBefore) << "replayed by the client";
    same = same && dumpReplayed == dumpBefore && describe(reader) == rowsBefore;
    manager.close(reader.id);
    // The first trial that differs ends the run, so `clean` counts the equal trials before it.
    if (!same) break;
    ++clean;
  }
  std::printf("MariaDB: %zu of %llu generated databases came back equal (seed %llu)\n", clean,
              static_cast<unsigned long long>(trials), static_cast<unsigned long long>(seed));
}

TEST_F(ServerRoundTripGenerated, SQLiteDatabasesComeBackWithEveryValue) {
  // The file names are the same in each trial, so the file of the trial before is removed; opening
  // and closing the path then leaves an empty database there.
  auto emptyFile = [&](const std::string& name) {
    const auto path = dir / name;
    fs::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_close(db);
    return path;
  };
  auto sqliteLiteral = [](const std::string& value) {
    // As bytes cast to text: the statement text holds no NUL or CR of its own.
    return "CAST(X'" + hex(value) + "' AS TEXT)";
  };
  std::size_t clean = 0;
  for (std::uint64_t trial = 0; trial < trials; ++trial) {
    std::mt19937_64 random(seed * 1000003 + trial);
    SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial));
    const auto original = emptyFile("original.sqlite");
    std::vector<std::string> tables;
    {
      Session session = open(ConnectionConfig::sqlite(original.string(), "Shop"));
      const int tableCount = 1 + static_cast<int>(random() % 3);
      for (int k = 0; k < tableCount; ++k) {
        const std::string name = "t" + std::to_string(k);
        tables.push_back(name);
        // 0 is AUTOINCREMENT, 1 plain, 2 STRICT and 3 WITHOUT ROWID. One number picks one of them,
        // as SQLite refuses AUTOINCREMENT on a table WITHOUT ROWID.
        const int shape = static_cast<int>(random() % 4);
        // ANY keeps a value as given in a STRICT table, but means NUMERIC affinity in the others.
        std::string create = "CREATE TABLE " + name + " (id INTEGER PRIMARY KEY" +
                             std::string(shape == 0 ? " AUTOINCREMENT" : "") + ", a TEXT, b BLOB, c ANY, n REAL";
        if (random() % 2) create += ", g TEXT GENERATED ALWAYS AS (a || 'x') VIRTUAL";
        create += ")";
        if (shape == 2) create += " STRICT";
        if (shape == 3) create = replaceAll(create, "INTEGER PRIMARY KEY", "INTEGER NOT NULL PRIMARY KEY") + " WITHOUT ROWID";
        exec(session, create);
        const int count = 2 + static_cast<int>(random() % 10);
        for (int id = 1; id <= count; ++id) {
          std::string bytes(random() % 30, '\0');
          for (auto& byte : bytes) byte = static_cast<char>(random());
          std::string textValue = generatedBytesText(random, 1 + random() % 25);
          // One text in eight gets 100000 to 299999 letters in front, with the awkward pieces at
          // its far end.
          if (random() % 8 == 0) textValue = std::string(100000 + random() % 200000, 'q') + textValue;
          std::string any;
          // Puts an integer of either sign, a blob, a text or NULL in the same column; REAL values
          // go to `n`.
          switch (random() % 4) {
            case 0: any = std::to_string(static_cast<std::int64_t>(random())); break;
            case 1: any = "X'" + hex(bytes) + "'"; break;
            case 2: any = sqliteLiteral(generatedBytesText(random, 5)); break;
            default: any = "NULL";
          }
          exec(session, "INSERT INTO " + name + " (id, a, b, c, n) VALUES (" + std::to_string(id) + ", " +
                            sqliteLiteral(textValue) + ", X'" + hex(bytes) + "', " + any + ", " +
                            std::to_string(static_cast<double>(random() % 100000) / 7.0) + ")");
        }
        // Leaves the counter ahead of the rows: after 5 rows and this DELETE, sqlite_sequence
        // holds 5 while the largest id is 4. A restore that only inserts the rows would leave it
        // at 4 and give id 5 out again.
        if (shape == 0 && random() % 2) exec(session, "DELETE FROM " + name + " WHERE id = " + std::to_string(count));
      }
      manager.close(session.id);
    }
    auto describe = [&](const fs::path& path) {
      Session on = open(ConnectionConfig::sqlite(path.string(), "Read"));
      // Closes the session on return and also when a query throws.
      struct Closed {
        ConnectionManager& manager;
        Uuid id;
        ~Closed() { manager.close(id); }
      } closed{manager, on.id};
      std::vector<std::vector<std::string>> out;
      for (const auto& table : tables) {
        out.push_back({table});
        // hex alone cannot tell the text 'ab' from the blob X'6162', as both give 6162, and gives
        // NULL and an empty value alike; typeof separates them.
        for (auto row : allRows(on, "SELECT id, hex(a), typeof(a), hex(b), typeof(b), hex(c), typeof(c), quote(n) FROM " +
                                        table + " ORDER BY id"))
          out.push_back(std::move(row));
      }
      // The CREATE text has to come back word for word. This is also the only check on the
      // generated column `g`, whose values are not read.
      for (auto row : allRows(on, "SELECT name, sql FROM sqlite_master ORDER BY name")) out.push_back(std::move(row));
      // SQLite makes sqlite_sequence with the first AUTOINCREMENT table, so without shape 0 there
      // is none to query.
      if (!rows(on, "SELECT 1 FROM sqlite_master WHERE name = 'sqlite_sequence'").empty())
        for (auto row : allRows(on, "SELECT name, seq FROM sqlite_sequence ORDER BY name")) out.push_back(std::move(row));
      return out;
    };
    const auto before = describe(original);
    const auto file = dir / "backup.sql";
    {
      Session session = open(ConnectionConfig::sqlite(original.string(), "Shop"));
      BackupService::backupSQL(session, std::nullopt, {true, true, 1 + static_cast<long long>(random() % 5)}, file);
      manager.close(session.id);
    }
    const auto restored = emptyFile("restored.sqlite");
    bool same = true;
    {
      Session into = open(ConnectionConfig::sqlite(restored.string(), "Restored"));
      const auto result = BackupService::restoreSQL(into, file, false);
      EXPECT_TRUE(result.failures.empty()) << BackupService::restoreSummary(result);
      same = result.failures.empty();
      manager.close(into.id);
    }
    const auto afterRestore = describe(restored);
    EXPECT_EQ(afterRestore, before);
    // A third file, so that the client's result owes nothing to the restore above.
    const auto replayed = emptyFile("replayed.sqlite");
    commandOutput("sqlite3 " + replayed.string() + " < " + file.string(), true, kClientTries);
    const auto afterReplay = describe(replayed);
    EXPECT_EQ(afterReplay, before) << "replayed by sqlite3";
    same = same && afterRestore == before && afterReplay == before;
    if (!same) break;
    ++clean;
  }
  std::printf("SQLite: %zu of %llu generated databases came back equal (seed %llu)\n", clean,
              static_cast<unsigned long long>(trials), static_cast<unsigned long long>(seed));
}

}  // namespace
