#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "OrvelDriverSQLite/SQLiteHandle.h"
#include "OrvelPlatform/Task.h"
#include "TestSupport.h"

using namespace orvel;
using namespace std::chrono_literals;

namespace {

// Generous: what is asserted is that the work ends, not how fast.
constexpr auto kGenerousWait = 30s;

// True while some connection holds a lock on the file: a running read keeps it shared.
bool fileIsLocked(const std::filesystem::path& path) {
  sqlite3* other = nullptr;
  sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr);
  const bool locked = sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_BUSY;
  if (!sqlite3_get_autocommit(other)) sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  return locked;
}

class SQLiteCancellationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::createDatabase(folder_.file("c.db"), "CREATE TABLE t(x);");
    connection_ = SQLiteConnection::open(folder_.file("c.db").string());
  }
  void TearDown() override {
    connection_->close();
    EXPECT_TRUE(waitForDetachedWork(kGenerousWait)) << "a statement kept running";
  }

  // Reads until the first batch of rows: from then on the statement is surely running.
  static void awaitFirstRows(Stream<ResultEvent>& stream) {
    while (auto event = stream.next())
      if (event->kind() == ResultEvent::Kind::rows) return;
    FAIL() << "the stream ended without rows";
  }

  test::TempFolder folder_;
  std::shared_ptr<SQLiteConnection> connection_;
};

}  // namespace

TEST_F(SQLiteCancellationTest, EndingTheStreamStopsAnEndlessQuery) {
  // The counting query sends nothing until it ends, so only the interrupt can stop it.
  const std::string endlessCount = std::string(test::kEndlessCount) + ", t";
  ASSERT_FALSE(test::run(*connection_, "INSERT INTO t VALUES (1)").error);
  struct Case {
    bool yieldsRows;
    bool drop;
  };
  for (const Case c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
    SCOPED_TRACE(std::string(c.yieldsRows ? "rows" : "count") + (c.drop ? ", drop" : ", cancel"));
    std::optional<Stream<ResultEvent>> stream(connection_->execute(c.yieldsRows ? test::kEndlessRows : endlessCount));
    if (c.yieldsRows) {
      awaitFirstRows(*stream);
    } else {
      const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
      while (!fileIsLocked(folder_.file("c.db")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
      ASSERT_TRUE(fileIsLocked(folder_.file("c.db"))) << "the count never started";
    }
    if (c.drop)
      stream.reset();
    else
      stream->cancel();
    EXPECT_TRUE(waitForDetachedWork(kGenerousWait));
    if (stream) {
      EXPECT_FALSE(stream->next()) << "nothing follows a cancellation";
    }
    EXPECT_FALSE(fileIsLocked(folder_.file("c.db")));
    // The connection is free again and unharmed.
    auto after = test::run(*connection_, "SELECT 42");
    ASSERT_FALSE(after.error) << after.error->description();
    EXPECT_EQ(test::onlyCell(after), OrvelValue::fromInt(42));
  }
}

TEST_F(SQLiteCancellationTest, CancelCurrentQueryReportsCancelled) {
  struct Case {
    const char* sql;
    bool yieldsRows;
  };
  for (const Case c : {Case{test::kEndlessRows, true}, Case{test::kEndlessCount, false}}) {
    auto stream = connection_->execute(c.sql);
    test::Outcome outcome;
    if (c.yieldsRows) {
      awaitFirstRows(stream);
      connection_->cancelCurrentQuery();
      outcome = test::drain(stream);
    } else {
      // Nothing shows when the count has started, so ask until the stream ends.
      const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
      try {
        for (bool timedOut = true; timedOut && std::chrono::steady_clock::now() < deadline;) {
          connection_->cancelCurrentQuery();
          if (auto event = stream.next(20ms, timedOut)) {
            outcome.events.push_back(std::move(*event));
            timedOut = true;
          }
        }
      } catch (const DriverError& error) {
        outcome.error = error;
      }
      EXPECT_EQ(test::shape(outcome.events), std::vector<std::string>{"columns:count(*)"});
    }
    ASSERT_TRUE(outcome.error) << c.sql;
    EXPECT_EQ(outcome.error->kind(), DriverError::Kind::cancelled);
    EXPECT_EQ(outcome.error->description(), "Query cancelled");
    for (const auto& e : outcome.events) EXPECT_NE(e.kind(), ResultEvent::Kind::complete);
  }
  // An interrupt with nothing running leaves the next statement alone.
  connection_->cancelCurrentQuery();
  EXPECT_FALSE(test::run(*connection_, "SELECT 1").error);
}

TEST_F(SQLiteCancellationTest, CancellingAfterCloseIsHarmless) {
  auto paused = connection_->execute(test::kEndlessRows);
  awaitFirstRows(paused);
  connection_->close();  // takes its turn between two batches
  connection_->cancelCurrentQuery();
  auto rest = test::drain(paused);
  ASSERT_TRUE(rest.error);
  EXPECT_EQ(rest.error->description(), "Not connected");
  paused.cancel();

  auto late = connection_->execute("SELECT 1");
  late.cancel();
  connection_->cancelCurrentQuery();
  EXPECT_TRUE(waitForDetachedWork(kGenerousWait));
}

// sqlite3_interrupt acts on the whole connection, so an interrupt aimed at a statement
// that has ended must not reach the one running now.
TEST(SQLiteHandle, ALateInterruptLeavesTheNextStatementAlone) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  std::atomic<bool> stepping{false};
  // began() runs inside sqlite3_step: once it has been called, the statement is running.
  sqlite3_create_function(
      db, "began", 0, SQLITE_UTF8, &stepping,
      [](sqlite3_context* context, int, sqlite3_value**) {
        static_cast<std::atomic<bool>*>(sqlite3_user_data(context))->store(true);
        sqlite3_result_int(context, 1);
      },
      nullptr, nullptr);
  SQLiteHandle handle(db);

  const auto ended = handle.beginStatement();
  handle.endStatement(ended);

  std::atomic<std::uint64_t> current{0};
  std::atomic<int> result{-1};
  std::thread worker([&] {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(
        db, "WITH RECURSIVE c(x) AS (SELECT began() UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c", -1,
        &stmt, nullptr);
    current = handle.beginStatement();
    result = sqlite3_step(stmt);
    handle.endStatement(current);
    sqlite3_finalize(stmt);
  });
  while (!stepping) std::this_thread::yield();

  handle.interrupt(ended);
  handle.interrupt(0);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(result.load(), -1) << "an interrupt for an ended statement stopped the running one";

  handle.interrupt(current);
  worker.join();
  EXPECT_EQ(result.load(), SQLITE_INTERRUPT);

  handle.close();
  EXPECT_EQ(handle.db(), nullptr);
  handle.interrupt(current);
  handle.interruptRunning();
  handle.close();
}
