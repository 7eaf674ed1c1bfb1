// How often a read the engines' own people wrote, one that calls only built-ins, would be
// asked on a production session. The SELECT statements of MariaDB's test suite (main and
// json), of PostgreSQL's manual and of SQLite's documentation are run on the real server
// in a fresh scratch database with no objects of anyone's, inside a read-only transaction;
// those that run there read only what the engine itself holds. Statements that call the
// built-ins meant to act on state (locks, settings, sequences, files, waits) are left
// out: those are asked by design, and each of them must be. Each engine's kept statements
// go through what decides whether a statement runs unasked, and at most 2% of them may be
// asked. PostgreSQL's corpus takes in the function tables' examples ("lower('TOM') → tom"
// as SELECT lower('TOM')). SQLite's corpus is SQLite's documentation: every read-shaped
// example (SELECT, WITH, VALUES, EXPLAIN, PRAGMA) and its JSON functions' examples, run
// in a scratch file that holds the tables, virtual tables, indexes and views the
// documentation's own examples make (and nothing else), so that its reads over them run.
//
// DIZUVAD_READ_CORPUS_LIST=1 prints every asked statement, not only the first 200.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "OrvelAI/StatementApproval.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/DangerGuard.h"
#include "OrvelCore/ReadEffects.h"
#include "OrvelCore/ReadOnlyStatement.h"
#include "OrvelCore/SQLLexer.h"
#include "OrvelCore/testing/ReadCorpus.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/Uuid.h"
#include "OrvelPlatform/testing/Patience.h"

namespace orvel {
namespace {

using testing::CorpusEngine;

// Enough for a CI run to stay within a minute or two per engine.
constexpr std::size_t kCorpusCap = 4000;
constexpr std::size_t kListedByDefault = 200;

bool envSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

void drain(DriverConnection& connection, const std::string& sql) {
  auto stream = connection.execute(sql);
  while (stream.next()) {
  }
}

// Whether the statement runs to its end inside a read-only transaction, which is rolled
// back whatever happens.
bool runsReadOnly(DriverConnection& connection, const std::string& begin, const std::string& sql) {
  drain(connection, begin);
  bool ran = true;
  try {
    drain(connection, sql);
  } catch (const std::exception&) {
    ran = false;
  }
  drain(connection, "ROLLBACK");
  return ran;
}

// A name fit for a database of the test's own.
std::string scratchName() {
  std::string name = "orvel_corpus_";
  for (char c : Uuid::random().string())
    if (std::isalnum(static_cast<unsigned char>(c))) name += static_cast<char>(std::tolower(c));
  return name;
}

// Why a statement is asked, cheaply: the first call the words do not take for a built-in
// read; else which of the three checks said no.
std::string causeOf(const std::string& sql, DriverID engine) {
  for (const auto& token : sqlTokens(sql, SQLLexerRules::forEngine(engine))) {
    if (!token.call || token.quoted) continue;
    if (readStatementKind("SELECT " + token.text + "()", engine) != ReadStatementKind::plainRead)
      return testing::readcorpus::lowered(token.text) + "()";
  }
  if (!StatementApproval::isReadOnlySQL(sql, engine)) return "(no read by its words)";
  if (!DangerGuard::classify(sql, true, engine).isSafe()) return "(danger guard)";
  return "(catalogue)";
}

struct Engine {
  CorpusEngine corpus;
  DriverID driver;
  const char* package;
  std::vector<std::filesystem::path> files;
  std::function<std::vector<std::string>(const std::vector<std::filesystem::path>&)> selects;
};

class OrdinaryReadsCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!envSet("DIZUVAD_TEST_RUN")) GTEST_SKIP() << "needs the servers of scripts/test-services (DIZUVAD_TEST_RUN)";
    DriverRegistry::registerDriver<SQLiteDriver>();
    DriverRegistry::registerDriver<PostgresDriver>();
    DriverRegistry::registerDriver<MySQLDriver>();
  }

  void TearDown() override {
    manager_.closeAll();
    waitForDetachedWork(orvel::testing::kPatience);
    for (const auto& drop : cleanups_) drop();
  }

  // The candidates that run on `check` (a connection to the scratch database, read-only
  // transactions opened by `begin`), capped; then each judged on a production session
  // opened with `config`.
  void measure(const Engine& engine, DriverConnection& check, const std::string& begin, const ConnectionConfig& config) {
    ASSERT_FALSE(engine.files.empty()) << "no corpus files: install " << engine.package << " (scripts/install-deps)";
    // The candidates are tried in an order fixed by their texts, until the cap of those that
    // ran is reached: the corpus is the same on every run, and no time goes on running
    // statements that would not be kept.
    const auto candidates = testing::hashOrder(engine.selects(engine.files));
    std::vector<std::string> kept;
    std::size_t tried = 0;
    std::map<std::string, int> leftOut;  // state-acting built-ins, by name
    std::vector<std::pair<std::string, std::string>> stateActing;  // what acts, the statement
    for (const auto& sql : candidates) {
      if (const auto what = testing::stateActingCall(sql, engine.corpus); !what.empty()) {
        ++leftOut[what];
        stateActing.emplace_back(what, sql);
        continue;
      }
      if (kept.size() == kCorpusCap) continue;
      ++tried;
      if (runsReadOnly(check, begin, sql)) kept.push_back(sql);
    }
    kept = testing::sortedUnique(std::move(kept));
    ASSERT_FALSE(kept.empty()) << "none of " << tried << " candidates ran on the server";

    const Session session = manager_.open(config, Uuid::random(), true, false);
    ASSERT_TRUE(session.isProduction);
    ASSERT_TRUE(ReadEffects::catalogue(session)) << "the production session's catalogue cannot be read";

    const auto unasked = [&](const std::string& sql) {
      return StatementApproval::isReadOnlySQL(sql, engine.driver) &&
             DangerGuard::classify(sql, true, engine.driver).isSafe() && ReadEffects::isProvenRead(sql, session);
    };
    std::vector<std::string> asked;
    std::map<std::string, std::vector<std::string>> byCause;
    for (const auto& sql : kept) {
      if (unasked(sql)) continue;
      asked.push_back(sql);
      byCause[causeOf(sql, engine.driver)].push_back(sql);
    }

    const double share = 100.0 * static_cast<double>(asked.size()) / static_cast<double>(kept.size());
    std::vector<std::pair<std::string, std::size_t>> causes;
    for (const auto& [cause, statements] : byCause) causes.emplace_back(cause, statements.size());
    std::stable_sort(causes.begin(), causes.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string report;
    for (const auto& [cause, count] : causes) report += "\n  " + std::to_string(count) + "  " + cause;
    std::string leftOutReport;
    for (const auto& [what, count] : leftOut) leftOutReport += " " + what + "=" + std::to_string(count);
    std::printf("ordinary reads of %s's own texts: %zu candidates, %zu tried, corpus %zu (those that ran); "
                "%zu asked (%.2f%%)\nleft out as state-acting:%s\nasked, by cause:%s\n",
                engine.package, candidates.size(), tried, kept.size(), asked.size(), share, leftOutReport.c_str(),
                report.c_str());
    const std::size_t limit = envSet("DIZUVAD_READ_CORPUS_LIST") ? asked.size() : kListedByDefault;
    std::size_t listed = 0;
    for (const auto& [cause, count] : causes) {
      for (const auto& sql : byCause[cause]) {
        if (listed++ >= limit) break;
        std::printf("  [%s] %s\n", cause.c_str(), sql.c_str());
      }
    }
    if (listed > limit) std::printf("  ... %zu more (DIZUVAD_READ_CORPUS_LIST=1 lists all)\n", asked.size() - limit);
    // The built-ins that act on state must be asked, whether or not the server would take
    // the statement here. A wait (SLEEP, pg_sleep) is left out of the corpus, as it holds
    // the connection, but it acts on nothing: it is only counted.
    static const std::set<std::string> waits{"sleep", "pg_sleep", "pg_sleep_for", "pg_sleep_until"};
    std::vector<std::string> unaskedStateActing;
    std::size_t unaskedAssignments = 0, waitsRunUnasked = 0;
    for (const auto& [what, sql] : stateActing) {
      if (!unasked(sql)) continue;
      if (waits.contains(what)) ++waitsRunUnasked;
      else {
        if (what == ":=") ++unaskedAssignments;  // a variable of the session set by a read, which a rollback keeps
        unaskedStateActing.push_back("[" + what + "] " + sql);
      }
    }
    std::printf("waits that run unasked: %zu\n", waitsRunUnasked);
    std::printf("state-acting statements that would run unasked: %zu of %zu (and %zu that set user variables)\n",
                unaskedStateActing.size(), stateActing.size() - static_cast<std::size_t>(leftOut[":="]),
                unaskedAssignments);
    for (std::size_t i = 0; i < unaskedStateActing.size() && i < limit; ++i)
      std::printf("  %s\n", unaskedStateActing[i].c_str());
    std::fflush(stdout);
    EXPECT_TRUE(unaskedStateActing.empty()) << unaskedStateActing.size() << " state-acting statements run unasked";
    EXPECT_LE(share, 2.0) << asked.size() << " of " << kept.size() << " ordinary reads are asked";
  }

  ConnectionManager manager_;
  std::vector<std::function<void()>> cleanups_;
};

TEST_F(OrdinaryReadsCorpus, MariaDB) {
  const Engine engine{CorpusEngine::mariaDB, DriverID::mysql, "mariadb-test", testing::mariaDBCorpusFiles(),
                      testing::mariaDBSelects};
  auto config = testing::testMySQLConfig("corpus");
  const auto admin = MySQLDriver().connect(config);
  const auto scratch = scratchName();
  drain(*admin, "CREATE DATABASE " + scratch);
  cleanups_.push_back([admin, scratch] { drain(*admin, "DROP DATABASE IF EXISTS " + scratch); });
  config.database = scratch;
  const auto check = MySQLDriver().connect(config);
  // A statement that would run for long is no example of a read anyone waits for.
  drain(*check, "SET SESSION max_statement_time = 10");
  measure(engine, *check, "START TRANSACTION READ ONLY", config);
  check->close();
}

TEST_F(OrdinaryReadsCorpus, PostgreSQL) {
  const Engine engine{CorpusEngine::postgres, DriverID::postgres, "postgresql-doc-15",
                      testing::postgresCorpusFiles(), testing::postgresSelects};
  auto config = testing::testPostgresConfig("corpus");
  const auto admin = PostgresDriver().connect(config);
  const auto scratch = scratchName();
  // template0: nothing another test put in template1 comes along.
  drain(*admin, "CREATE DATABASE " + scratch + " TEMPLATE template0");
  cleanups_.push_back([admin, scratch] { drain(*admin, "DROP DATABASE IF EXISTS " + scratch + " WITH (FORCE)"); });
  config.database = scratch;
  const auto check = PostgresDriver().connect(config);
  drain(*check, "SET statement_timeout = '10s'");
  measure(engine, *check, "BEGIN READ ONLY", config);
  check->close();
}

TEST_F(OrdinaryReadsCorpus, SQLite) {
  const Engine engine{CorpusEngine::sqlite, DriverID::sqlite, "sqlite3-doc", testing::sqliteCorpusFiles(),
                      testing::sqliteSelects};
  const auto folder = std::filesystem::temp_directory_path() / scratchName();
  std::filesystem::create_directories(folder);
  cleanups_.push_back([folder] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  const auto path = (folder / "scratch.db").string();
  std::ofstream(path).flush();  // an empty file is an empty database
  const auto config = ConnectionConfig::sqlite(path);
  const auto check = SQLiteDriver().connect(config);
  // The documentation's own schema; what the file cannot take (syntax shown in outline,
  // modules this library lacks, a name made twice) is passed by.
  std::size_t made = 0;
  for (const auto& sql : testing::sqliteSchemaStatements(engine.files)) {
    try {
      drain(*check, sql);
      ++made;
    } catch (const std::exception&) {
    }
  }
  std::printf("the documentation's schema: %zu statements made\n", made);
  // SQLite has no read-only transaction: the connection refuses every write instead.
  drain(*check, "PRAGMA query_only = ON");
  measure(engine, *check, "BEGIN", config);
  check->close();
}

}  // namespace
}  // namespace orvel
