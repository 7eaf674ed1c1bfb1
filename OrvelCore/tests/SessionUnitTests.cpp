// Sequences of the application's own that must reach a session's connection as one unit,
// run while other threads send statements on the same session, as other tabs and the
// sidebar do: the SQLite designer's rebuild (key enforcement off, the rebuild in its
// transaction, enforcement on) on a real file, and a generated run's or a CSV import's
// transaction, and a restore's file with its own settings and transaction, on the real
// PostgreSQL and MariaDB. No statement of another thread may run inside the unit: an
// INSERT that breaks a key is refused as it is outside, a statement reported done is never
// rolled back with the unit, a read never sees the unit's transaction or settings; the
// session ends as it began (keys enforced, no transaction open).
// DIZUVAD_RANDOM_SEED sets the seed, DIZUVAD_RANDOM_TRIALS the trials per engine (how many
// other threads, how fast they send, when the unit starts, whether it fails); a finding is
// printed with the seed and trial that made it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "OrvelCore/BackupService.h"
#include "OrvelCore/CSVImporter.h"
#include "OrvelCore/GeneratedStatements.h"
#include "OrvelCore/SessionUnit.h"
#include "OrvelCore/TableAlteration.h"
#include "OrvelCore/TableDesign.h"
#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "SQLiteSessionFixture.h"

using namespace orvel;

namespace {

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

// What one statement of another thread answered.
struct Answer {
  int kind = 0;  // the index of its request
  int thread = 0, n = 0;
  bool ok = false;
  std::string firstValue;  // the first row's first value, when it had rows
  std::string error;
};

// Every row of `sql` on `session`, read through the query service as a tab reads it.
std::vector<Row> rowsOf(const Session& session, const std::string& sql) {
  auto stream = QueryService::execute(sql, session, std::nullopt, false, true);
  std::vector<Row> out;
  while (auto event = stream.next())
    if (event->kind() == ResultEvent::Kind::rows)
      out.insert(out.end(), event->rowBatch().begin(), event->rowBatch().end());
  return out;
}
std::string firstText(const std::vector<Row>& rows) {
  return rows.empty() || rows[0].empty() ? std::string() : rows[0][0].displayString().value_or("NULL");
}

// Other threads that send `requests` (each made from its thread and number) on `session`,
// from before `unit` starts until after it ended, each after a pause the seed picks.
// Returns every answer; `unit` runs on the calling thread.
std::vector<Answer> withTraffic(const Session& session, std::mt19937_64& random,
                                const std::vector<std::function<std::string(int thread, int n)>>& requests,
                                const std::function<void()>& unit) {
  const int threads = 1 + static_cast<int>(random() % 3);
  const std::uint64_t jitter = std::vector<std::uint64_t>{0, 200, 2000}[random() % 3];  // microseconds
  const auto unitDelay = std::chrono::microseconds(random() % 1500);
  constexpr int kMostPerThread = 400;
  std::atomic<bool> unitEnded{false};
  std::atomic<int> warmedUp{0};
  std::mutex mutex;
  std::vector<Answer> answers;
  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t) {
    senders.emplace_back([&, t, seed = random()] {
      std::mt19937_64 own(seed);
      bool counted = false;
      for (int n = 0; n < kMostPerThread && !unitEnded; ++n) {
        if (jitter) std::this_thread::sleep_for(std::chrono::microseconds(own() % jitter));
        Answer answer{static_cast<int>(own() % requests.size()), t, n};
        try {
          answer.firstValue = firstText(rowsOf(session, requests[answer.kind](t, n)));
          answer.ok = true;
        } catch (const std::exception& error) {
          answer.error = error.what();
        }
        {
          std::lock_guard lock(mutex);
          answers.push_back(answer);
        }
        if (!std::exchange(counted, true)) ++warmedUp;
      }
    });
  }
  // The unit starts once every sender is under way.
  const auto deadline = std::chrono::steady_clock::now() + orvel::testing::kPatience;
  while (warmedUp < threads && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  std::this_thread::sleep_for(unitDelay);
  try {
    unit();
  } catch (...) {
    unitEnded = true;
    for (auto& sender : senders) sender.join();
    throw;
  }
  unitEnded = true;
  for (auto& sender : senders) sender.join();
  return answers;
}

// Whether a unit ended with a failure: the unit's own error, which the test expects or not.
template <class F>
bool failed(F&& run) {
  try {
    run();
    return false;
  } catch (const std::exception&) {
    return true;
  }
}

class SessionUnitOnSQLite : public orvel::testing::SQLiteSessionTest {};

TEST_F(SessionUnitOnSQLite, ARebuildOfTheDesignerRunsAsOneUnitBesideOtherTabs) {
  const std::uint64_t seed = envNumber("DIZUVAD_RANDOM_SEED", 90);
  const std::uint64_t trials = envNumber("DIZUVAD_RANDOM_TRIALS", 6);
  for (const char* sql : {"CREATE TABLE parent (id INTEGER PRIMARY KEY)", "INSERT INTO parent VALUES (1), (2), (3)",
                          "CREATE TABLE child (id INTEGER PRIMARY KEY, pid INT NOT NULL REFERENCES parent(id))",
                          "CREATE TABLE log (id INTEGER PRIMARY KEY, thread INT, n INT, trial INT)",
                          "PRAGMA foreign_keys = ON"})
    exec(sql);
  for (std::uint64_t trial = 0; trial < trials; ++trial) {
    std::mt19937_64 random(seed * 1000003 + trial);
    const std::string where = "seed " + std::to_string(seed) + " trial " + std::to_string(trial);
    SCOPED_TRACE(where);
    // A table whose new key the rebuild adds; one row in two trials breaks it, and the
    // rebuild is then rolled back.
    const std::string table = "target" + std::to_string(trial);
    const bool breaks = random() % 2 == 0;
    exec("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, pid INT, note TEXT)");
    const long long rowCount = 50 + static_cast<long long>(random() % 400);
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rowCount) +
         ") INSERT INTO " + table + " SELECT i, 1 + i % 3, 'row ' || i FROM n");
    if (breaks) exec("UPDATE " + table + " SET pid = 99 WHERE id = " + std::to_string(1 + random() % rowCount));
    const TableDesign original(session.connection->introspector()->tableDetail({std::nullopt, table}));
    TableDesign edited = original;
    edited.foreignKeys.push_back({Uuid::random(), "pid", "parent", "id"});
    const TableAlteration alteration{original, edited, DriverID::sqlite};

    const std::string trialText = std::to_string(trial);
    const std::vector<std::function<std::string(int, int)>> requests{
        [](int, int) { return std::string("INSERT INTO child (pid) VALUES (424242)"); },
        [&](int t, int n) {
          return "INSERT INTO log (thread, n, trial) VALUES (" + std::to_string(t) + ", " + std::to_string(n) + ", " +
                 trialText + ")";
        },
        [](int, int) { return std::string("PRAGMA foreign_keys"); },
    };
    bool alterationFailed = false;
    const auto answers =
        withTraffic(session, random, requests, [&] { alterationFailed = failed([&] { alteration.apply(session); }); });

    EXPECT_EQ(alterationFailed, breaks);
    std::size_t logged = 0;
    for (const auto& answer : answers) {
      const std::string which = "thread " + std::to_string(answer.thread) + " request " + std::to_string(answer.n);
      if (answer.kind == 0) {
        EXPECT_FALSE(answer.ok) << which << ": a row without its parent went in";
      }
      if (answer.kind == 1) {
        EXPECT_TRUE(answer.ok) << which << ": " << answer.error;
        if (answer.ok) ++logged;
      }
      if (answer.kind == 2) {
        EXPECT_EQ(answer.firstValue, "1") << which << ": keys were not enforced";
      }
    }
    EXPECT_EQ(count("log WHERE trial = " + trialText), static_cast<long long>(logged))
        << "a statement reported done was rolled back with the rebuild";
    EXPECT_EQ(count("child"), 0);
    EXPECT_EQ(count(table), rowCount);
    EXPECT_EQ(session.connection->introspector()->tableDetail({std::nullopt, table}).foreignKeys.size(),
              breaks ? 0u : 1u);
    // The session as it was: keys enforced, no transaction open (a BEGIN would fail inside one).
    EXPECT_EQ(firstText(rows("PRAGMA foreign_keys")), "1");
    EXPECT_NO_THROW(exec("BEGIN"));
    exec("ROLLBACK");
    if (HasFailure()) break;  // the first finding is the one to read
  }
}

// A tab's statement that waits behind a unit (a long import) stops when the user stops it,
// and never runs afterwards.
TEST_F(SessionUnitOnSQLite, AStatementWaitingBehindAUnitStopsWhenAsked) {
  exec("CREATE TABLE t (v INT)");
  std::optional<SessionUnit> unit;
  unit.emplace(session);
  auto stream = QueryService::execute("INSERT INTO t VALUES (1)", session, std::nullopt, false, true);
  std::atomic<bool> pulling{false};
  std::optional<ResultEvent> last;
  std::thread tab([&] {
    pulling = true;
    // Ends, with nothing or a cancel, while the unit still holds the connection.
    try {
      while (auto event = stream.next()) last = event;
    } catch (const DriverError& error) {
      EXPECT_EQ(error.kind(), DriverError::Kind::cancelled) << error.what();
    }
  });
  while (!pulling) std::this_thread::yield();
  stream.cancel();
  tab.join();
  EXPECT_FALSE(last) << "the statement ran inside the unit";
  EXPECT_EQ(count("t"), 0);
  unit.reset();
  EXPECT_EQ(count("t"), 0);
  exec("INSERT INTO t VALUES (2)");  // the connection is free again
  EXPECT_EQ(count("t"), 1);
}

struct Server {
  const char* name;
  DriverID driver;
  const char* prefix;
  // 1 inside a transaction the statement did not begin (on PostgreSQL: one that has
  // written), else 0.
  const char* inTransaction;
  // Where the probe cannot tell a transaction that has not written: a statement that
  // fails outside a transaction block only.
  const char* failsOutsideTransaction;
  // A setting a backup file changes at its head (and, on MariaDB, puts back at its end),
  // and its reading.
  const char* fileSetsAtHead;
  const char* fileSetsAtEnd;
  const char* setting;
  const char* schema;  // where the file names the tables (none: the session's database)
};

const Server kServers[] = {
    {"PostgreSQL", DriverID::postgres, "DIZUVAD_TEST_PG",
     "SELECT CASE WHEN pg_current_xact_id_if_assigned() IS NULL THEN 0 ELSE 1 END", "SAVEPOINT unit_probe",
     "SELECT pg_catalog.set_config('search_path', '', false)", "", "SHOW search_path", "public"},
    {"MariaDB", DriverID::mysql, "DIZUVAD_TEST_MYSQL", "SELECT @@in_transaction", nullptr,
     "SET FOREIGN_KEY_CHECKS = 0", "SET FOREIGN_KEY_CHECKS = 1", "SELECT @@foreign_key_checks", nullptr},
};

void PrintTo(const Server& server, std::ostream* out) { *out << server.name; }

class ServerSessionUnit : public ::testing::TestWithParam<Server> {
 protected:
  static void SetUpTestSuite() {
    DriverRegistry::registerDriver<PostgresDriver>();
    DriverRegistry::registerDriver<MySQLDriver>();
  }
  void SetUp() override {
    session = manager.open(orvel::testing::testServerConfig(GetParam().driver, GetParam().prefix, GetParam().name),
                           std::nullopt, false, false);
    const std::string suffix = Uuid::random().string().substr(0, 8);
    rowsName = "unit rows " + suffix;
    rowsTable = session.dialect->quoteIdentifier(rowsName);
    logTable = session.dialect->quoteIdentifier("unit log " + suffix);
    rowsOf(session, "CREATE TABLE " + rowsTable + " (id INT PRIMARY KEY)");
    rowsOf(session, "CREATE TABLE " + logTable + " (thread INT, n INT, trial INT)");
  }
  void TearDown() override {
    for (const auto& table : {rowsTable, logTable}) {
      try {
        rowsOf(session, "DROP TABLE " + table);
      } catch (...) {
      }
    }
    manager.closeAll();
  }
  long long count(const std::string& from) {
    return std::stoll(firstText(rowsOf(session, "SELECT COUNT(*) FROM " + from)));
  }

  ConnectionManager manager;
  Session session;
  std::string rowsName, rowsTable, logTable;
};

TEST_P(ServerSessionUnit, AGeneratedRunOrAnImportIsOneUnitBesideOtherTabs) {
  const std::uint64_t seed = envNumber("DIZUVAD_RANDOM_SEED", 90);
  const std::uint64_t trials = envNumber("DIZUVAD_RANDOM_TRIALS", 6);
  for (std::uint64_t trial = 0; trial < trials; ++trial) {
    std::mt19937_64 random(seed * 1000003 + trial);
    SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial));
    // Rows of this trial, by a generated run (a designer's, the grid's edits) or a CSV
    // import; one unit in two ends with a row that is there already, and is rolled back.
    const bool fails = random() % 2 == 0;
    const bool imports = random() % 2 == 0;
    SCOPED_TRACE(imports ? "a CSV import" : "a generated run");
    const long long first = static_cast<long long>(trial) * 1000;
    const std::size_t size = 2 + random() % 12;
    std::vector<std::string> statements;
    std::vector<CSVParser::Record> records;
    for (std::size_t i = 0; i < size + (fails ? 1 : 0); ++i) {
      const std::string id = std::to_string(first + static_cast<long long>(i < size ? i : 0));
      statements.push_back("INSERT INTO " + rowsTable + " VALUES (" + id + ")");
      records.push_back({static_cast<std::int64_t>(i) + 1, {id}});
    }
    const long long batchSize = 1 + static_cast<long long>(random() % 5);

    const std::string trialText = std::to_string(trial);
    const std::vector<std::function<std::string(int, int)>> requests{
        [&](int t, int n) {
          return "INSERT INTO " + logTable + " VALUES (" + std::to_string(t) + ", " + std::to_string(n) + ", " +
                 trialText + ")";
        },
        [this](int, int) { return std::string(GetParam().inTransaction); },
    };
    bool runFailed = false;
    const auto answers = withTraffic(session, random, requests, [&] {
      if (imports)
        runFailed =
            CSVImporter::importRecords(records, {std::nullopt, rowsName}, {{0, "id"}}, false, batchSize, session)
                .failure.has_value();
      else
        runFailed = failed([&] { GeneratedStatements::runAll(statements, session, true); });
    });

    EXPECT_EQ(runFailed, fails);
    std::size_t logged = 0;
    for (const auto& answer : answers) {
      const std::string which = "thread " + std::to_string(answer.thread) + " request " + std::to_string(answer.n);
      if (answer.kind == 0) {
        EXPECT_TRUE(answer.ok) << which << ": " << answer.error;
        if (answer.ok) ++logged;
      }
      if (answer.kind == 1) {
        EXPECT_EQ(answer.firstValue, "0") << which << ": ran inside the unit's transaction";
      }
    }
    EXPECT_EQ(count(logTable + " WHERE trial = " + trialText), static_cast<long long>(logged))
        << "a statement reported done was rolled back with the unit";
    EXPECT_EQ(count(rowsTable + " WHERE id >= " + std::to_string(first) + " AND id < " + std::to_string(first + 1000)),
              fails ? 0 : static_cast<long long>(size));
    EXPECT_EQ(firstText(rowsOf(session, GetParam().inTransaction)), "0") << "a transaction was left open";
    if (const char* probe = GetParam().failsOutsideTransaction) {
      EXPECT_ANY_THROW(rowsOf(session, probe)) << "a transaction was left open";
    }
    if (HasFailure()) break;
  }
}

// A restore runs the file's settings and transactions as they come: the other tabs'
// statements never run with the file's settings or inside its transaction, and the
// session's own come back.
TEST_P(ServerSessionUnit, ARestoreIsOneUnitBesideOtherTabs) {
  const std::uint64_t seed = envNumber("DIZUVAD_RANDOM_SEED", 90);
  const std::uint64_t trials = envNumber("DIZUVAD_RANDOM_TRIALS", 6);
  const auto dir = std::filesystem::temp_directory_path() / ("orvel-unit-restore-" + Uuid::random().string());
  std::filesystem::create_directories(dir);
  const std::string before = firstText(rowsOf(session, GetParam().setting));
  const std::optional<std::string> schema =
      GetParam().schema ? std::optional<std::string>(GetParam().schema) : std::nullopt;
  const std::string rows = session.dialect->qualifiedName({schema, rowsName});
  for (std::uint64_t trial = 0; trial < trials; ++trial) {
    std::mt19937_64 random(seed * 1000003 + trial);
    SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial));
    const long long first = static_cast<long long>(trial) * 1000;
    const std::size_t size = 2 + random() % 12;
    std::string file = std::string(GetParam().fileSetsAtHead) + ";\n" + session.dialect->beginTransactionSQL() + ";\n";
    for (std::size_t i = 0; i < size; ++i)
      file += "INSERT INTO " + rows + " VALUES (" + std::to_string(first + static_cast<long long>(i)) + ");\n";
    file += "COMMIT;\n";
    if (*GetParam().fileSetsAtEnd) file += std::string(GetParam().fileSetsAtEnd) + ";\n";
    const auto path = dir / ("trial" + std::to_string(trial) + ".sql");
    std::ofstream(path, std::ios::binary) << file;

    const std::vector<std::function<std::string(int, int)>> requests{
        [this](int, int) { return std::string(GetParam().inTransaction); },
        [this](int, int) { return std::string(GetParam().setting); },
    };
    std::optional<BackupService::RestoreResult> result;
    const auto answers =
        withTraffic(session, random, requests, [&] { result = BackupService::restoreSQL(session, path, false); });

    ASSERT_TRUE(result);
    EXPECT_TRUE(result->failures.empty()) << result->failures.front().message;
    for (const auto& answer : answers) {
      const std::string which = "thread " + std::to_string(answer.thread) + " request " + std::to_string(answer.n);
      EXPECT_TRUE(answer.ok) << which << ": " << answer.error;
      if (answer.kind == 0) {
        EXPECT_EQ(answer.firstValue, "0") << which << ": ran inside the file's transaction";
      } else {
        EXPECT_EQ(answer.firstValue, before) << which << ": ran with the file's setting";
      }
    }
    EXPECT_EQ(count(rowsTable + " WHERE id >= " + std::to_string(first) + " AND id < " + std::to_string(first + 1000)),
              static_cast<long long>(size));
    EXPECT_EQ(firstText(rowsOf(session, GetParam().setting)), before) << "the session's setting did not come back";
    if (HasFailure()) break;
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerSessionUnit, ::testing::ValuesIn(kServers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
