// How often a read the catalogue check vouched for is checked and run before it runs or
// is asked, on the servers of scripts/test-services (a production session, the editor's
// road): other sessions making and dropping tables elsewhere leave its first attempt
// standing; a relation made meanwhile that its name now finds first on the search_path
// makes it proven anew, or asked where the newcomer acts; a run the server refuses as a
// write is asked at once rather than proven again.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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

// The session's own connection, counting the proven runs it is given; `beforeFirstRun`
// runs as the first one is given, and `runInstead` is the text each one sends in place
// of the statement proven (under that statement's check). The next `failing` plain
// statements (the catalogue's readings) fail as the server fails a statement that meets
// a relation dropped while it reads.
class CountingConnection : public DriverConnection {
 public:
  explicit CountingConnection(std::shared_ptr<DriverConnection> inner) : inner_(std::move(inner)) {}
  Stream<ResultEvent> execute(std::string sql) override {
    if (failing > 0 && failing-- > 0) {
      ++failed;
      return inner_->execute("DO $$ BEGIN RAISE EXCEPTION 'could not open relation with OID 1' USING ERRCODE = 'XX000'; END $$");
    }
    return inner_->execute(std::move(sql));
  }
  Stream<ResultEvent> executeReadOnly(std::string sql) override { return inner_->executeReadOnly(std::move(sql)); }
  Stream<ResultEvent> executeProven(std::string sql, ReadProofCheck check) override {
    if (++proven == 1 && beforeFirstRun) beforeFirstRun();
    return inner_->executeProven(runInstead.empty() ? std::move(sql) : runInstead, std::move(check));
  }
  void cancelCurrentQuery() override { inner_->cancelCurrentQuery(); }
  std::optional<std::chrono::steady_clock::time_point> stopPendingSince() const override {
    return inner_->stopPendingSince();
  }
  void setDatabase(const std::string& name) override { inner_->setDatabase(name); }
  std::shared_ptr<Introspector> introspector() override { return inner_->introspector(); }
  bool ping() override { return inner_->ping(); }
  void close() override { inner_->close(); }
  SQLSessionMode sessionMode() const override { return inner_->sessionMode(); }

  std::atomic<int> proven{0};
  std::atomic<int> failing{0}, failed{0};
  std::function<void()> beforeFirstRun;
  std::string runInstead;

 private:
  std::shared_ptr<DriverConnection> inner_;
};

// Says no, and counts the questions.
class CountingRefuser : public DangerConfirmer {
 public:
  bool confirm(const DangerLevel&, const std::string&) override {
    ++asked;
    return false;
  }
  std::atomic<int> asked{0};
};

class ProvenReadAttempts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DIZUVAD_TEST_RUN")) GTEST_SKIP() << "needs the servers of scripts/test-services";
    DriverRegistry::registerDriver<PostgresDriver>();
    DriverRegistry::registerDriver<MySQLDriver>();
    QueryService::setDangerConfirmer(refuser);
    home_ = PostgresDriver().connect(testing::testPostgresConfig("proven read attempts"));
    firstCell(*home_, "CREATE DATABASE " + database_ + " TEMPLATE template0");
  }
  void TearDown() override {
    QueryService::setDangerConfirmer(nullptr);
    if (!home_) return;
    firstCell(*home_, "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
    home_->close();
  }

  // PostgreSQL in a database of the test's own: the functions, views and operators other
  // tests make in the shared one are what a proof relies on (the user's functions are
  // read whole) and would move it, where these tests count its attempts.
  ConnectionConfig postgresConfig() const {
    auto config = testing::testPostgresConfig("proven read attempts");
    config.database = database_;
    return config;
  }

  // A production session of `config` whose connection counts its proven runs.
  std::pair<Session, std::shared_ptr<CountingConnection>> counted(const ConnectionConfig& config) {
    Session session = sessions.open(config, true);
    auto counting = std::make_shared<CountingConnection>(session.connection);
    session.connection = counting;
    return {session, counting};
  }

  // The read on the editor's road: its first cell, or "asked" when it was asked (and
  // refused) or failed.
  std::string read(const Session& session, const std::string& sql) {
    auto stream = QueryService::execute(sql, session, std::nullopt, false, false);
    std::string value;
    try {
      while (auto event = stream.next())
        if (event->kind() == ResultEvent::Kind::rows && value.empty() && !event->rowBatch().empty())
          value = event->rowBatch()[0][0].displayString().value_or("NULL");
    } catch (const std::exception& error) {
      return std::string("failed: ") + error.what();
    }
    return value;
  }

  Sessions sessions;
  std::shared_ptr<CountingRefuser> refuser = std::make_shared<CountingRefuser>();
  const std::string id = Uuid::random().string().substr(0, 8);

 private:
  std::shared_ptr<DriverConnection> home_;
  const std::string database_ = "pa_db_" + id;
};

TEST_F(ProvenReadAttempts, TablesMadeAndDroppedElsewhereLeaveTheFirstAttemptStanding) {
  const auto config = postgresConfig();
  auto admin = PostgresDriver().connect(config);
  const std::string s = "pa_" + id;
  for (const auto& sql : {"CREATE SCHEMA " + s, "CREATE TABLE " + s + ".t (id integer)",
                          "INSERT INTO " + s + ".t VALUES (1), (2), (3)"})
    firstCell(*admin, sql);
  auto [session, counting] = counted(config);

  // Another session makes and drops tables of its own all along the reads.
  std::atomic<bool> stop{false};
  std::atomic<int> made{0};
  auto busy = PostgresDriver().connect(config);
  std::thread other([&] {
    for (int k = 0; !stop; ++k) {
      const std::string table = s + ".other_" + std::to_string(k);
      firstCell(*busy, "CREATE TABLE " + table + " (id integer, label text)");
      firstCell(*busy, "DROP TABLE " + table);
      ++made;
    }
  });
  while (made == 0) std::this_thread::yield();

  constexpr int kReads = 40;
  std::vector<std::string> findings;
  for (int k = 0; k < kReads; ++k) {
    const int before = counting->proven;
    const std::string value = read(session, "SELECT count(*) FROM " + s + ".t");
    if (value != "3" || counting->proven - before != 1)
      findings.push_back("read " + std::to_string(k) + ": " + value + " after " +
                         std::to_string(counting->proven - before) + " attempts");
  }
  const int madeDuringReads = made;
  stop = true;
  other.join();
  busy->close();
  std::string list;
  for (const auto& finding : findings) list += "\n  " + finding;
  EXPECT_TRUE(findings.empty()) << findings.size() << " of " << kReads << " reads took more than one attempt:" << list;
  EXPECT_EQ(refuser->asked.load(), 0);
  EXPECT_GE(madeDuringReads, kReads) << "the other session hardly made tables";
  firstCell(*admin, "DROP SCHEMA " + s + " CASCADE");
  admin->close();
}

// The catalogue read again for a proof made anew may fail for a moment (a relation it was
// reading dropped by another session, a server too busy to answer in time): it is read
// again, not taken for a read the check does not vouch for.
TEST_F(ProvenReadAttempts, ACatalogueUnreadableForAMomentIsReadAgainBeforeTheReadIsAsked) {
  const auto config = postgresConfig();
  auto admin = PostgresDriver().connect(config);
  const std::string s = "pa_unread_" + id;
  for (const auto& sql : {"CREATE SCHEMA " + s, "CREATE TABLE " + s + ".t (id integer)",
                          "INSERT INTO " + s + ".t VALUES (1), (2), (3)"})
    firstCell(*admin, sql);
  auto [session, counting] = counted(config);
  // Between the proof and its run a function of the user's is made (the proof's digest
  // moves), and every try of the next reading of the catalogue fails.
  counting->beforeFirstRun = [&] {
    firstCell(*admin, "CREATE FUNCTION " + s + ".f() RETURNS integer LANGUAGE sql AS 'SELECT 1'");
    counting->failing = 5;
  };
  EXPECT_EQ(read(session, "SELECT count(*) FROM " + s + ".t"), "3");
  EXPECT_GE(counting->failed.load(), 1) << "no reading of the catalogue failed";
  EXPECT_EQ(counting->proven.load(), 2);
  EXPECT_EQ(refuser->asked.load(), 0);
  firstCell(*admin, "DROP SCHEMA " + s + " CASCADE");
  admin->close();
}

// What the run reads again of the definitions must be what the proof read, byte for byte,
// whatever the names and texts hold: past ASCII, in any case, with control characters.
TEST_F(ProvenReadAttempts, DefinitionsOfAnyTextAreFoundAsTheProofReadThem) {
  const auto config = postgresConfig();
  auto admin = PostgresDriver().connect(config);
  const std::string s = "pa_text_" + id;
  for (const auto& sql : {"CREATE SCHEMA " + s, "CREATE TABLE " + s + ".\"Tabelle Ü\" (id integer, \"Größe\" text)",
                          "INSERT INTO " + s + ".\"Tabelle Ü\" VALUES (1, 'ä'), (2, E'b\\tc')",
                          "CREATE VIEW " + s + ".\"Vüe\" AS SELECT id, \"Größe\" || '→' || E'\\t' AS g FROM " + s +
                              ".\"Tabelle Ü\" WHERE \"Größe\" <> 'ß'",
                          "CREATE VIEW " + s + ".\"MixedCase\" AS SELECT id FROM " + s + ".\"Vüe\""})
    firstCell(*admin, sql);
  auto [session, counting] = counted(config);
  for (const std::string sql : {"SELECT count(*) FROM " + s + ".\"Vüe\"", "SELECT count(*) FROM " + s + ".\"MixedCase\""}) {
    SCOPED_TRACE(sql);
    const int before = counting->proven;
    EXPECT_EQ(read(session, sql), "2");
    EXPECT_EQ(counting->proven - before, 1);
  }
  EXPECT_EQ(refuser->asked.load(), 0);
  firstCell(*admin, "DROP SCHEMA " + s + " CASCADE");
  admin->close();
}

TEST_F(ProvenReadAttempts, ARelationMadeMeanwhileEarlierOnTheSearchPathIsProvenAnew) {
  const auto config = postgresConfig();
  auto admin = PostgresDriver().connect(config);
  const std::string early = "pa_early_" + id, late = "pa_late_" + id;
  const std::string link = "host=" + *config.host + " port=" + std::to_string(*config.port) + " user=" +
                           *config.username + " password=" + *config.password + " dbname=" + *config.database;
  for (const auto& sql :
       {std::string("CREATE EXTENSION IF NOT EXISTS dblink"), "CREATE SCHEMA " + early, "CREATE SCHEMA " + late,
        "CREATE TABLE " + late + ".t (id integer)", "INSERT INTO " + late + ".t VALUES (1), (2), (3)",
        "CREATE TABLE " + late + ".ev (id integer)",
        "CREATE FUNCTION " + late + ".f_w() RETURNS integer LANGUAGE plpgsql AS $$ BEGIN PERFORM public.dblink_exec('" +
            link + "', 'INSERT INTO " + late + ".ev VALUES (1)'); RETURN 1; END $$"})
    firstCell(*admin, sql);
  struct Case {
    std::string shadow;  // made in the earlier schema as the proven read goes to its run
    std::string drop;
    std::string value;   // what the read then gives
    int attempts;        // proven runs
    int asked;
  };
  const std::vector<Case> cases{
      {"CREATE TABLE " + early + ".t AS SELECT 10 AS id", "DROP TABLE " + early + ".t", "10", 2, 0},
      {"CREATE VIEW " + early + ".t AS SELECT id FROM " + late + ".t WHERE " + late + ".f_w() = 1",
       "DROP VIEW " + early + ".t", "asked", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shadow);
    auto [session, counting] = counted(config);
    firstCell(*session.connection, "SET search_path TO " + early + ", " + late);
    EXPECT_EQ(read(session, "SELECT max(id) FROM t"), "3");
    counting->proven = 0;
    counting->beforeFirstRun = [&] { firstCell(*admin, c.shadow); };
    const int askedBefore = refuser->asked;
    const std::string value = read(session, "SELECT max(id) FROM t");
    EXPECT_EQ(value.starts_with("failed") ? "asked" : value, c.value);
    EXPECT_EQ(counting->proven.load(), c.attempts);
    EXPECT_EQ(refuser->asked - askedBefore, c.asked);
    EXPECT_EQ(firstCell(*admin, "SELECT count(*) FROM " + late + ".ev"), "0");
    firstCell(*admin, c.drop);
  }
  firstCell(*admin, "DROP SCHEMA " + early + " CASCADE");
  firstCell(*admin, "DROP SCHEMA " + late + " CASCADE");
  admin->close();
}

TEST_F(ProvenReadAttempts, ARunTheServerRefusesAsAWriteIsAskedAtOnce) {
  struct Case {
    std::string engine;
    ConnectionConfig config;
    std::vector<std::string> make;
    std::string write;  // sent in place of the proven read
    std::string unchanged;
    std::vector<std::string> drop;
    // Proven runs at the most. PostgreSQL's check, in a database of its own, moves with
    // nothing else; MariaDB's fingerprint covers the server's views and routines, which
    // other sessions may change meanwhile, so a stale proof or two may come first: the
    // refusal itself must still end it short of the attempts a stale proof is given.
    int mostRuns;
  };
  const std::string t = "pa_t_" + id, q = "pa_q_" + id;
  const std::vector<Case> cases{
      {"PostgreSQL", postgresConfig(),
       {"CREATE TABLE " + t + " (id integer)", "INSERT INTO " + t + " VALUES (1)", "CREATE SEQUENCE " + q},
       "SELECT nextval('" + q + "')", "SELECT last_value || ':' || is_called FROM " + q,
       {"DROP TABLE " + t, "DROP SEQUENCE " + q}, 1},
      {"MariaDB", testing::testMySQLConfig("proven read attempts"),
       {"CREATE TABLE " + t + " (id integer)", "INSERT INTO " + t + " VALUES (1)"},
       "INSERT INTO " + t + " VALUES (2)", "SELECT count(*) FROM " + t, {"DROP TABLE " + t}, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine);
    auto [session, counting] = counted(c.config);
    for (const auto& sql : c.make) firstCell(*session.connection, sql);
    const std::string before = firstCell(*session.connection, c.unchanged);
    counting->runInstead = c.write;
    const int askedBefore = refuser->asked;
    EXPECT_TRUE(read(session, "SELECT count(*) FROM " + t).starts_with("failed"));
    EXPECT_GE(counting->proven.load(), 1);
    EXPECT_LE(counting->proven.load(), c.mostRuns) << "proven again after the server refused the run as a write";
    EXPECT_EQ(refuser->asked - askedBefore, 1);
    counting->runInstead.clear();
    EXPECT_EQ(firstCell(*session.connection, c.unchanged), before);
    for (const auto& sql : c.drop) firstCell(*session.connection, sql);
  }
}

}  // namespace
}  // namespace orvel::tooltest
