// The query road against real SQLite files: query service, result buffer, transactions.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>

#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/ResultBuffer.h"
#include "OrvelCore/TransactionController.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/testing/Patience.h"

using namespace orvel;
namespace fs = std::filesystem;

namespace {

struct Refuser : DangerConfirmer {
  int asked = 0;
  bool confirm(const DangerLevel&, const std::string&) override {
    ++asked;
    return false;
  }
};

struct Recorder : QueryHistorySink {
  std::mutex m;
  std::vector<ExecutedStatement> records;
  void record(const ExecutedStatement& s) override {
    std::lock_guard lock(m);
    records.push_back(s);
  }
};

class SQLiteRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop = TestMainLoop::install();
    DriverRegistry::registerDriver<SQLiteDriver>();
    dir = fs::temp_directory_path() / ("orvel-road-" + Uuid::random().string());
    fs::create_directories(dir);
    file = (dir / "road.sqlite").string();
    exec("CREATE TABLE t (n INTEGER); WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1007) "
         "INSERT INTO t SELECT x FROM c;");
    session = manager.open(ConnectionConfig::sqlite(file), Uuid::random(), false, true);
    history = std::make_shared<Recorder>();
    QueryService::setHistorySink(history);
  }
  void TearDown() override {
    QueryService::setHistorySink(nullptr);
    QueryService::setDangerConfirmer(nullptr);
    manager.closeAll();
    waitForDetachedWork(orvel::testing::kPatience);
    loop->runPending();
    MainActor::uninstall();
    fs::remove_all(dir);
  }
  // Runs SQL on an independent connection to the same file.
  long long exec(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_busy_timeout(db, 3000);
    long long value = -1;
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int, char** cols, char**) {
          if (cols[0]) *static_cast<long long*>(out) = std::atoll(cols[0]);
          return 0;
        },
        &value, nullptr);
    sqlite3_close(db);
    return value;
  }
  std::shared_ptr<ResultBuffer> run(const std::string& sql, std::optional<long long> limit = std::nullopt) {
    auto buffer = ResultBuffer::make();
    buffer->consume(QueryService::execute(sql, session, limit, true, false));
    EXPECT_TRUE(loop->runUntil([&] { return !buffer->isConsuming(); }));
    return buffer;
  }
  bool runTx(const std::function<void(TransactionController::Done)>& op) {
    std::optional<bool> result;
    op([&](bool ok) { result = ok; });
    EXPECT_TRUE(loop->runUntil([&] { return result.has_value(); }));
    return result.value_or(false);
  }

  std::shared_ptr<TestMainLoop> loop;
  ConnectionManager manager;
  Session session;
  fs::path dir;
  std::string file;
  std::shared_ptr<Recorder> history;
};

}  // namespace

TEST_F(SQLiteRoadTest, RowsReachTheBufferAndTheHistory) {
  auto buffer = run("SELECT n FROM t ORDER BY n");
  EXPECT_EQ(buffer->state().kind, ResultBuffer::State::Kind::complete);
  EXPECT_EQ(buffer->rowCount(), 1007u);
  EXPECT_EQ(buffer->rows().back()[0], OrvelValue::fromInt(1007));
  ASSERT_EQ(history->records.size(), 1u);
  EXPECT_EQ(history->records[0].rowCount, 1007);
  EXPECT_EQ(history->records[0].status, ExecutedStatement::Status::success);

  auto limited = run("SELECT n FROM t", QueryService::defaultAutoLimit);
  EXPECT_EQ(limited->rowCount(), 1000u);
  ASSERT_TRUE(limited->stats());
  EXPECT_TRUE(limited->stats()->rowsLeftOut);  // there were 1007: seven were left out
  // One row past the limit ran, to tell; the history keeps the tab's limit, and a run of
  // what it keeps gives the rows the tab showed.
  const auto kept = history->records.back().sql;
  EXPECT_EQ(kept, "SELECT n FROM t LIMIT 1000");
  EXPECT_EQ(run(kept)->rowCount(), 1000u);

  auto failed = run("SELECT nope FROM t");
  EXPECT_EQ(failed->state().kind, ResultBuffer::State::Kind::failed);
  EXPECT_NE(failed->state().message.find("no such column"), std::string::npos);
  EXPECT_EQ(history->records.back().status, ExecutedStatement::Status::failed);
}

// The automatic limit reads the words the engine reads: a "limit" in a string or a
// comment is no limit, and the clause goes where SQLite reads it, before a trailing comment;
// it asks for one row more than the limit, which the run holds back, and the history keeps
// the statement with the limit itself.
TEST_F(SQLiteRoadTest, TheAutomaticLimitCapsTextsWhoseLimitIsNoCode) {
  exec("CREATE TABLE notes (n, note)");
  exec("INSERT INTO notes SELECT n, 'no limit here' FROM t");
  const struct {
    const char* sql;
    const char* kept;
  } cases[] = {
      {"SELECT * FROM notes WHERE note = 'no limit here'", "SELECT * FROM notes WHERE note = 'no limit here' LIMIT 1000"},
      {"SELECT * FROM t -- limit 5", "SELECT * FROM t LIMIT 1000 -- limit 5"},
      {"SELECT * FROM t /* limit 5 */", "SELECT * FROM t LIMIT 1000 /* limit 5 */"},
      {"SELECT * FROM t -- limit 5\n;", "SELECT * FROM t LIMIT 1000;\n-- limit 5"},
      {"SELECT * FROM t WHERE n > 0 -- ; limit 5", "SELECT * FROM t WHERE n > 0 LIMIT 1000 -- ; limit 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto limited = run(c.sql, QueryService::defaultAutoLimit);
    EXPECT_EQ(limited->state().kind, ResultBuffer::State::Kind::complete);
    EXPECT_EQ(limited->rowCount(), 1000u);
    EXPECT_EQ(history->records.back().sql, c.kept);
  }
}

TEST_F(SQLiteRoadTest, ARefusedDeletionLeavesTheTableAlone) {
  auto refuser = std::make_shared<Refuser>();
  QueryService::setDangerConfirmer(refuser);
  auto buffer = run("DELETE FROM t");
  EXPECT_EQ(refuser->asked, 1);
  EXPECT_EQ(buffer->state().kind, ResultBuffer::State::Kind::cancelled);
  EXPECT_EQ(exec("SELECT COUNT(*) FROM t"), 1007);
  ASSERT_EQ(history->records.size(), 1u);
  EXPECT_EQ(history->records[0].status, ExecutedStatement::Status::cancelled);
}

TEST_F(SQLiteRoadTest, TransactionsAreSeenByASecondConnection) {
  auto tx = TransactionController::make();
  tx->setAutoCommit(false, session);
  ASSERT_TRUE(runTx([&](auto done) { tx->beginIfNeeded(session, done); }));
  EXPECT_TRUE(tx->isActive());
  run("INSERT INTO t VALUES (5000)");
  EXPECT_EQ(exec("SELECT COUNT(*) FROM t"), 1007);  // not committed yet
  ASSERT_TRUE(runTx([&](auto done) { tx->commit(session, done); }));
  EXPECT_FALSE(tx->isActive());
  EXPECT_EQ(exec("SELECT COUNT(*) FROM t"), 1008);

  ASSERT_TRUE(runTx([&](auto done) { tx->begin(session, done); }));
  run("INSERT INTO t VALUES (6000)");
  ASSERT_TRUE(runTx([&](auto done) { tx->rollback(session, done); }));
  EXPECT_EQ(exec("SELECT COUNT(*) FROM t"), 1008);

  // The user ends the transaction behind the controller's back: its COMMIT then fails.
  ASSERT_TRUE(runTx([&](auto done) { tx->begin(session, done); }));
  run("COMMIT");
  EXPECT_FALSE(runTx([&](auto done) { tx->commit(session, done); }));
  EXPECT_TRUE(tx->isActive());
  ASSERT_TRUE(tx->lastError());
  EXPECT_NE(tx->lastError()->find("no transaction is active"), std::string::npos);
}

TEST_F(SQLiteRoadTest, EndingTheBufferStopsAnEndlessQuery) {
  auto buffer = ResultBuffer::make();
  buffer->consume(QueryService::execute(
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c", session, std::nullopt, true,
      false));
  ASSERT_TRUE(loop->runUntil([&] { return buffer->rowCount() >= 500; }));
  buffer->cancel();
  EXPECT_EQ(buffer->state().kind, ResultBuffer::State::Kind::cancelled);
  ASSERT_TRUE(waitForDetachedWork(orvel::testing::kPatience));
  ASSERT_FALSE(history->records.empty());
  EXPECT_EQ(history->records.back().status, ExecutedStatement::Status::cancelled);
  // The connection is free for the next statement.
  EXPECT_EQ(run("SELECT COUNT(*) FROM t")->rows().at(0)[0], OrvelValue::fromInt(1007));
}

// The reader fills later batches with the row vectors the buffer hands back: every row
// must hold its own values and no cell of a row read before it, also when the next
// statement's rows are narrower.
TEST_F(SQLiteRoadTest, RowsFilledIntoHandedBackBatchesHoldOnlyTheirOwnValues) {
  exec("CREATE TABLE w (n INTEGER, label TEXT, half REAL); "
       "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 20011) "
       "INSERT INTO w SELECT x, CASE WHEN x % 7 = 0 THEN NULL ELSE 'a label longer than a cell holds ' || x END, "
       "x * 0.5 FROM c;");
  const auto label = [](long long n) {
    return n % 7 == 0 ? OrvelValue::null() : OrvelValue::text("a label longer than a cell holds " + std::to_string(n));
  };
  auto wide = run("SELECT n, label, half FROM w ORDER BY n");
  ASSERT_EQ(wide->rowCount(), 20011u);
  const auto& rows = wide->rows();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const long long n = static_cast<long long>(r) + 1;
    const Row expected{OrvelValue::fromInt(n), label(n), OrvelValue::fromDouble(n * 0.5)};
    ASSERT_EQ(rows[r], expected) << "row " << r;
  }

  auto narrow = run("SELECT n, label, half FROM w WHERE n <= 3000; SELECT n FROM w ORDER BY n DESC");
  ASSERT_EQ(narrow->columns().size(), 1u);
  ASSERT_EQ(narrow->rowCount(), 20011u);
  const auto& last = narrow->rows();
  for (std::size_t r = 0; r < last.size(); ++r) {
    const Row expected{OrvelValue::fromInt(static_cast<long long>(20011 - r))};
    ASSERT_EQ(last[r], expected) << "row " << r;
  }
}
