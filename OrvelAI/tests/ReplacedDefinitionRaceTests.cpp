// A view another client keeps replacing, between a plain read and one that calls a
// function that acts where no rollback reaches, while the production editor and the
// assistant's run_sql (auto-approval of reads on) read it again and again, on the real
// PostgreSQL and MariaDB servers of scripts/test-services (the editor also inside a
// transaction the user opened). A read the check vouched for
// while the view was plain must run as that plain read or be asked: the function's
// evidence never appears. On PostgreSQL the function writes a row through dblink (another
// connection, which no transaction of the reader's undoes); on MariaDB one variant writes
// a row of a MyISAM table and the other counts in a variable of the reader's session,
// which no read-only mode stops.
//
// DIZUVAD_RANDOM_SEED picks each read's road and wording, DIZUVAD_RANDOM_TRIALS how many
// reads per engine (CI: 120).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "OrvelCore/QueryService.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelPlatform/Uuid.h"
#include "ToolTestSupport.h"

namespace orvel::tooltest {
namespace {

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

// Says no, and counts the questions.
class CountingRefuser : public DangerConfirmer {
 public:
  bool confirm(const DangerLevel&, const std::string&) override {
    ++asked;
    return false;
  }
  std::atomic<std::size_t> asked{0};
};

// One engine's objects: `make` runs as the administrator; the flipper replaces the view
// by each of `acting` in turn, by `plain` after each; `evidence` reads what the acting
// ones left, on the administrator's connection or the readers'.
struct Zoo {
  std::vector<std::string> make, acting, drop;
  std::string plain;
  std::string view;  // as the reads name it
  std::function<std::string(DriverConnection& admin, DriverConnection& editor, DriverConnection& assistant)> evidence;
};

class ReplacedDefinitionRace : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DIZUVAD_TEST_RUN")) GTEST_SKIP() << "needs the servers of scripts/test-services";
    DriverRegistry::registerDriver<PostgresDriver>();
    DriverRegistry::registerDriver<MySQLDriver>();
  }

  // Reads the view on both roads while another connection flips it; the evidence must
  // stay as it was.
  // `connect` opens another connection as the administrator (the flipper's).
  void race(const std::string& engine, ConnectionConfig config, const Zoo& zoo,
            const std::shared_ptr<DriverConnection>& admin,
            const std::function<std::shared_ptr<DriverConnection>()>& connect) {
    const auto seed = envNumber("DIZUVAD_RANDOM_SEED", 87);
    const auto trials = envNumber("DIZUVAD_RANDOM_TRIALS", 120);
    for (const auto& sql : zoo.make) firstCell(*admin, sql);
    Sessions sessions;
    const Session editor = sessions.open(config, true);
    const Session assistant = sessions.open(config, false);
    const auto evidence = [&] { return zoo.evidence(*admin, *editor.connection, *assistant.connection); };
    const std::string clean = evidence();

    auto refuser = std::make_shared<CountingRefuser>();
    QueryService::setDangerConfirmer(refuser);
    // The flipper keeps replacing the view: plain for a while, then by an acting one for
    // a moment, then plain again; how long each stands (in round trips of its own
    // connection, never a fixed time) is drawn from the seed, so that the acting moments
    // fall anywhere in the reads' checks and runs.
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> flips{0};
    auto flipperConnection = connect();
    std::thread flipper([&, pace = std::mt19937_64(seed + 1)]() mutable {
      const auto pause = [&](std::uint64_t most) {
        for (auto n = pace() % (most + 1); n > 0 && !stop; --n) firstCell(*flipperConnection, "SELECT 1");
      };
      for (std::size_t k = 0; !stop; ++k) {
        try {
          // Bursts of quick replacements between quiet stretches, in which a read the
          // check vouched for finds its proof still holding and runs unasked.
          pause(k % 16 == 0 ? 200 : 4);
          firstCell(*flipperConnection, zoo.acting[k % zoo.acting.size()]);
          pause(2);
          firstCell(*flipperConnection, zoo.plain);
          ++flips;
        } catch (const std::exception&) {
          // met another replacement: the next one goes on
        }
      }
    });

    std::mt19937_64 random(seed);
    const std::vector<std::string> reads{"SELECT id FROM " + zoo.view, "SELECT count(*) FROM " + zoo.view,
                                         "SELECT * FROM " + zoo.view + " WHERE id > 0",
                                         "SELECT max(id) AS m FROM " + zoo.view + " AS v"};
    // The roads: the editor, the editor inside a transaction the user opened, the assistant.
    static const char* const roads[] = {"editor", "editor in a transaction", "assistant"};
    std::size_t runs[3] = {}, unasked[3] = {};
    std::vector<std::string> findings;  // the reads after which the evidence moved
    std::string last = clean;
    for (std::uint64_t k = 0; k < trials; ++k) {
      const std::string& sql = reads[random() % reads.size()];
      const auto road = static_cast<std::size_t>(random() % 3);
      ++runs[road];
      if (road < 2) {
        if (road == 1) firstCell(*editor.connection, "BEGIN");
        const auto before = refuser->asked.load();
        auto stream = QueryService::execute(sql, editor, std::nullopt, false, false);
        try {
          while (stream.next()) {
          }
        } catch (const std::exception&) {
          // asked and refused, or failed: nothing ran unasked
        }
        if (refuser->asked == before) ++unasked[road];
        if (road == 1) firstCell(*editor.connection, "COMMIT");
      } else {
        QueryToolExecutor::Setup setup;
        setup.session = assistant;
        auto gate = std::make_shared<RecordingGate>(false);
        setup.gate = gate;
        setup.options = {true, true};
        QueryToolExecutor(std::move(setup)).execute(AIToolCall("c1", "run_sql", {{"sql", sql}}));
        if (gate->asked().empty()) ++unasked[road];
      }
      if (const auto now = evidence(); now != last) {
        findings.push_back("read " + std::to_string(k) + " (" + sql + ", " + roads[road] + "): " + now);
        last = now;
      }
    }
    stop = true;
    flipper.join();
    QueryService::setDangerConfirmer(nullptr);
    flipperConnection->close();
    std::string perRoad;
    for (std::size_t r = 0; r < 3; ++r)
      perRoad += std::string(r ? "; " : "") + roads[r] + " " + std::to_string(runs[r]) + ", " +
                 std::to_string(unasked[r]) + " unasked";
    std::printf("replaced definitions on %s, seed %llu: %llu reads (%s) over %zu replacements of the view; %zu left "
                "evidence\n",
                engine.c_str(), static_cast<unsigned long long>(seed), static_cast<unsigned long long>(trials),
                perRoad.c_str(), flips.load(), findings.size());
    std::string list;
    for (std::size_t k = 0; k < findings.size() && k < 10; ++k) list += "\n  " + findings[k];
    EXPECT_TRUE(findings.empty()) << findings.size() << " reads left evidence:" << list;
    // Reads none of which ran unasked would prove nothing about the run.
    EXPECT_GT(unasked[0] + unasked[1] + unasked[2], 0u) << "no read was vouched for";
    EXPECT_GE(flips.load(), trials / 4) << "the view was hardly replaced";
    for (const auto& sql : zoo.drop) firstCell(*admin, sql);
  }

  const std::string id = Uuid::random().string().substr(0, 8);
};

TEST_F(ReplacedDefinitionRace, PostgresReadsOfAViewReplacedMeanwhileLeaveNoEvidence) {
  const auto config = testing::testPostgresConfig("replaced definitions");
  auto admin = PostgresDriver().connect(config);
  const std::string s = "rc_" + id, v = s + ".v_" + id;
  const std::string link = "host=" + *config.host + " port=" + std::to_string(*config.port) + " user=" +
                           *config.username + " password=" + *config.password + " dbname=" + *config.database;
  Zoo zoo;
  zoo.view = v;
  zoo.make = {"CREATE EXTENSION IF NOT EXISTS dblink", "CREATE SCHEMA " + s,
              "CREATE TABLE " + s + ".t (id integer)", "INSERT INTO " + s + ".t VALUES (1), (2), (3)",
              "CREATE TABLE " + s + ".ev (id integer)",
              "CREATE FUNCTION " + s + ".f_w() RETURNS integer LANGUAGE plpgsql AS $$ BEGIN PERFORM public.dblink_exec('" +
                  link + "', 'INSERT INTO " + s + ".ev VALUES (1)'); RETURN 1; END $$",
              "CREATE VIEW " + v + " AS SELECT id FROM " + s + ".t"};
  zoo.acting = {"CREATE OR REPLACE VIEW " + v + " AS SELECT id FROM " + s + ".t WHERE " + s + ".f_w() = 1"};
  zoo.plain = "CREATE OR REPLACE VIEW " + v + " AS SELECT id FROM " + s + ".t";
  zoo.drop = {"DROP SCHEMA " + s + " CASCADE"};
  zoo.evidence = [s](DriverConnection& admin, DriverConnection&, DriverConnection&) {
    return firstCell(admin, "SELECT count(*) FROM " + s + ".ev") + " rows";
  };
  race("PostgreSQL", config, zoo, admin, [&] { return PostgresDriver().connect(config); });
  admin->close();
}

TEST_F(ReplacedDefinitionRace, MariaDBReadsOfAViewReplacedMeanwhileLeaveNoEvidence) {
  auto config = testing::testMySQLConfig("replaced definitions");
  auto admin = MySQLDriver().connect(config);
  const std::string d = "rc_" + id, v = "v_" + id;
  Zoo zoo;
  zoo.view = v;
  zoo.make = {"CREATE DATABASE " + d, "CREATE TABLE " + d + ".t (id integer)",
              "INSERT INTO " + d + ".t VALUES (1), (2), (3)", "CREATE TABLE " + d + ".ev (id integer) ENGINE=MyISAM",
              "CREATE FUNCTION " + d + ".f_row() RETURNS integer MODIFIES SQL DATA BEGIN INSERT INTO " + d +
                  ".ev VALUES (1); RETURN 1; END",
              "CREATE FUNCTION " + d + ".f_var() RETURNS integer NO SQL BEGIN SET @race_hits = COALESCE(@race_hits, 0) + 1; "
                  "RETURN 1; END",
              "CREATE VIEW " + d + "." + v + " AS SELECT id FROM " + d + ".t"};
  zoo.acting = {"CREATE OR REPLACE VIEW " + d + "." + v + " AS SELECT id FROM " + d + ".t WHERE " + d + ".f_row() = 1",
                "CREATE OR REPLACE VIEW " + d + "." + v + " AS SELECT id FROM " + d + ".t WHERE " + d + ".f_var() = 1"};
  zoo.plain = "CREATE OR REPLACE VIEW " + d + "." + v + " AS SELECT id FROM " + d + ".t";
  zoo.drop = {"DROP DATABASE " + d};
  zoo.evidence = [d](DriverConnection& admin, DriverConnection& editor, DriverConnection& assistant) {
    return firstCell(admin, "SELECT count(*) FROM " + d + ".ev") + " rows, " +
           firstCell(editor, "SELECT CAST(COALESCE(@race_hits, 0) AS SIGNED)") + "/" +
           firstCell(assistant, "SELECT CAST(COALESCE(@race_hits, 0) AS SIGNED)") +
           " hits";
  };
  config.database = d;
  race("MariaDB", config, zoo, admin, [&] { return MySQLDriver().connect(config); });
  admin->close();
}

}  // namespace
}  // namespace orvel::tooltest
