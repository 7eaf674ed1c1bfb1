/*
 * Checks how a result buffer turns a stream of driver events into columns, rows, statistics and an
 * ending state, and how a transaction controller follows the outcome of its statements. A test
 * feeds a stream, either queued whole or event by event, and events reach the buffer only while
 * the test turns the main loop. Many checks therefore depend on where the loop is turned: what is
 * read before a turn shows what a call did at once, and what is read after it shows what the
 * stream brought. One test also records the thread that frees each batch.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "FakeDriver.h"
#include "MainLoopTest.h"
#include "OrvelCore/BackgroundRelease.h"
#include "OrvelCore/ResultBuffer.h"
#include "OrvelCore/TransactionController.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/testing/Patience.h"

using namespace orvel;
using namespace orvel::testing;
using Kind = ResultBuffer::State::Kind;

namespace {

class ResultBufferTest : public MainLoopTest {};

// Queues the whole stream, ending included, before anyone reads it, so a test needs no producer of
// its own. With no error the stream finishes normally; with one it fails after the last event.
Stream<ResultEvent> scripted(std::vector<ResultEvent> events, std::optional<DriverError> error = std::nullopt) {
  auto [stream, out] = Stream<ResultEvent>::makeWithContinuation();
  for (auto& e : events) out.yield(std::move(e));
  if (error)
    out.fail(*error);
  else
    out.finish();
  // A structured binding is not moved implicitly on return, so the move has to be spelled out.
  return std::move(stream);
}

// Each row has a single cell holding 1, whatever columns a test announces; these rows serve for
// counting only. The count must not be negative, since the cast would turn it into a huge size.
std::vector<Row> rows(int n) { return std::vector<Row>(static_cast<std::size_t>(n), Row{OrvelValue::fromInt(1)}); }

// The threads on which batches of rows were freed.
struct FreedOn {
  // Guards the list, because a batch adds its entry from whichever thread drops it while the test
  // thread counts.
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  std::size_t count() {
    std::lock_guard lock(mutex);
    return threads.size();
  }
  std::size_t on(std::thread::id thread) {
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(std::count(threads.begin(), threads.end(), thread));
  }
};

// A batch kept as the engine sent it, whose wire form notes where it is freed.
ResultEvent noted(const std::shared_ptr<FreedOn>& log, std::size_t rows) {
  struct Wire {
    std::shared_ptr<FreedOn> log;
    // Runs once per batch, when the last holder of its wire form lets go. The lock is released at
    // the end of the body, before the member that keeps the mutex alive is destroyed.
    ~Wire() {
      std::lock_guard lock(log->mutex);
      log->threads.push_back(std::this_thread::get_id());
    }
  };
  // Made in place and given its log afterwards: a temporary copied in would add an entry of its
  // own when destroyed.
  auto wire = std::make_shared<Wire>();
  wire->log = log;
  // Capturing the shared pointer ties the wire form to the function that makes the cells, so
  // copies of that function still count as one batch. A cell holds its row's index in the batch, 0
  // to 9 for ten rows.
  return ResultEvent::rows(EncodedRows(rows, 1, [wire](std::size_t first, std::size_t count, const RowCells& cells) {
    for (std::size_t i = 0; i < count; ++i) *cells(i) = OrvelValue::fromInt(static_cast<std::int64_t>(first + i));
  }));
}

}  // namespace

TEST_F(ResultBufferTest, FreshBuffer) {
  auto buffer = ResultBuffer::make();
  EXPECT_EQ(buffer->state().kind, Kind::running);
  EXPECT_EQ(buffer->rowCount(), 0u);
  EXPECT_FALSE(buffer->stats());
  bool called = false;
  // The loop is not turned before the check, so the callback has to run inside this call, even
  // though the state reads running.
  buffer->whenFinished([&] { called = true; });
  EXPECT_TRUE(called);  // nothing to wait for
}

TEST_F(ResultBufferTest, FillsAndCompletesOnlyAtTheEnd) {
  auto [stream, out] = Stream<ResultEvent>::makeWithContinuation();
  auto buffer = ResultBuffer::make();
  int rowNotifications = 0;
  auto c = buffer->rowsChanged.connect([&] { ++rowNotifications; });
  buffer->consume(std::move(stream));
  out.yield(ResultEvent::columns({{"a", "int"}, {"b", "text"}}));
  out.yield(ResultEvent::rows(rows(500)));
  out.yield(ResultEvent::rows(rows(3)));
  out.yield(ResultEvent::complete({std::nullopt, std::chrono::milliseconds(5)}));
  // Statistics come with the last event yielded, so once they are there both row batches have been
  // applied: 500 + 3 = 503.
  ASSERT_TRUE(loop->runUntil([&] { return buffer->stats().has_value(); }));
  EXPECT_EQ(buffer->rowCount(), 503u);
  EXPECT_EQ(buffer->state().kind, Kind::running);  // the end has not come yet
  // One for each batch of rows; the columns and the statistics add none.
  EXPECT_EQ(rowNotifications, 2);
  out.finish();
  ASSERT_TRUE(finish(buffer));
  EXPECT_EQ(buffer->state().kind, Kind::complete);
  EXPECT_EQ(buffer->columns().size(), 2u);
}

// A reader faster than the main loop leaves its events waiting: they are taken a few
// milliseconds' worth a job and applied in the order they were read, and the end still
// comes after the last of them.
TEST_F(ResultBufferTest, EventsReadAheadOfTheMainLoopArriveInOrderAndTheEndAfterThem) {
  constexpr int batches = 300;
  std::vector<ResultEvent> events{ResultEvent::columns({{"n", "int"}})};
  // Each batch is one row holding its own position, so a lost, repeated or swapped batch shows up
  // as a wrong value at some index.
  for (int i = 0; i < batches; ++i) events.push_back(ResultEvent::rows({Row{OrvelValue::fromInt(i)}}));
  auto buffer = ResultBuffer::make();
  buffer->consume(scripted(std::move(events)));
  ASSERT_TRUE(waitForDetachedWork(orvel::testing::kPatience));  // the whole stream read, nothing applied
  EXPECT_EQ(buffer->rowCount(), 0u);
  ASSERT_TRUE(finish(buffer));
  EXPECT_EQ(buffer->state().kind, Kind::complete);
  ASSERT_EQ(buffer->rowCount(), static_cast<std::size_t>(batches));
  for (int i = 0; i < batches; ++i) EXPECT_EQ(buffer->rows()[static_cast<std::size_t>(i)][0], OrvelValue::fromInt(i));
}

// The same column and ten rows end in three ways. The driver's error decides the state, and its
// message carries the prefix: "boom" becomes "Query failed: boom".
TEST_F(ResultBufferTest, EndingStates) {
  struct Case {
    std::optional<DriverError> error;
    ResultBuffer::State expected;
  };
  const Case cases[] = {
      {DriverError::queryFailed("boom"), ResultBuffer::State::failed("Query failed: boom")},
      {DriverError::cancelled(), ResultBuffer::State::cancelled()},
      {std::nullopt, ResultBuffer::State::complete()},
  };
  for (const auto& c : cases) {
    auto buffer = ResultBuffer::make();
    buffer->consume(scripted({ResultEvent::columns({{"a", ""}}), ResultEvent::rows(rows(10))}, c.error));
    ASSERT_TRUE(finish(buffer));
    EXPECT_EQ(buffer->state(), c.expected);
    EXPECT_EQ(buffer->rowCount(), 10u);  // received rows stay
    EXPECT_EQ(buffer->columns().size(), 1u);
  }
}

TEST_F(ResultBufferTest, AnAppendingConsumptionAddsTheNextPage) {
  auto buffer = ResultBuffer::make();
  buffer->consume(scripted({ResultEvent::columns({{"a", "int"}}), ResultEvent::rows(rows(3))}));
  ASSERT_TRUE(finish(buffer));
  buffer->consumeAppending(scripted({ResultEvent::columns({{"a", "int"}}), ResultEvent::rows(rows(2))}));
  // Read before the loop turns, so it shows that starting the consumption clears nothing by
  // itself. The 2 new rows then make 3 + 2 = 5.
  EXPECT_EQ(buffer->rowCount(), 3u);  // the page held stays while the next one loads
  ASSERT_TRUE(finish(buffer));
  EXPECT_EQ(buffer->rowCount(), 5u);
  EXPECT_EQ(buffer->state().kind, Kind::complete);
  // The table changed shape meanwhile: the new columns replace the rows.
  buffer->consumeAppending(scripted({ResultEvent::columns({{"b", "int"}}), ResultEvent::rows(rows(1))}));
  ASSERT_TRUE(finish(buffer));
  EXPECT_EQ(buffer->rowCount(), 1u);
}

TEST_F(ResultBufferTest, ANewColumnListClearsRowsAndAnEqualOneKeepsThem) {
  auto buffer = ResultBuffer::make();
  buffer->consume(scripted({ResultEvent::columns({{"a", "int"}}), ResultEvent::rows(rows(4)),
                            ResultEvent::columns({{"a", "int"}}), ResultEvent::rows(rows(1))}));
  ASSERT_TRUE(finish(buffer));
  EXPECT_EQ(buffer->rowCount(), 5u);
  // The second list names another column, so the 4 rows before it go and only the 1 after it is
  // left.
  buffer->consume(scripted({ResultEvent::columns({{"a", "int"}}), ResultEvent::rows(rows(4)),
                            ResultEvent::columns({{"b", "int"}}), ResultEvent::rows(rows(1))}));
  ASSERT_TRUE(finish(buffer));
  EXPECT_EQ(buffer->rowCount(), 1u);
  EXPECT_EQ(buffer->columns()[0].name, "b");
}

TEST_F(ResultBufferTest, CancelSticksAndASecondConsumeSupersedesTheFirst) {
  auto [first, firstOut] = Stream<ResultEvent>::makeWithContinuation();
  auto buffer = ResultBuffer::make();
  buffer->consume(std::move(first));
  firstOut.yield(ResultEvent::rows(rows(2)));
  ASSERT_TRUE(loop->runUntil([&] { return buffer->rowCount() == 2; }));
  buffer->cancel();
  // Cancelling takes effect within the call, without waiting for the loop.
  EXPECT_EQ(buffer->state().kind, Kind::cancelled);
  EXPECT_FALSE(firstOut.yield(ResultEvent::rows(rows(1))));  // the stream itself was ended
  // A condition that is never true keeps the loop turning for the full 20 ms, giving any late
  // event the chance to be applied wrongly.
  loop->runUntil([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_EQ(buffer->state().kind, Kind::cancelled);
  EXPECT_EQ(buffer->rowCount(), 2u);

  auto [second, secondOut] = Stream<ResultEvent>::makeWithContinuation();
  auto [third, thirdOut] = Stream<ResultEvent>::makeWithContinuation();
  buffer->consume(std::move(second));
  secondOut.yield(ResultEvent::rows(rows(7)));
  // The loop has not turned since the second stream was handed over, so its 7 rows cannot have
  // been applied yet.
  buffer->consume(std::move(third));  // supersedes before the second's rows were applied
  thirdOut.yield(ResultEvent::rows(rows(3)));
  thirdOut.finish();
  ASSERT_TRUE(finish(buffer));
  loop->runUntil([] { return false; }, std::chrono::milliseconds(20));
  // Neither the 2 rows held from the cancelled run nor the 7 superseded ones count.
  EXPECT_EQ(buffer->rowCount(), 3u);
  EXPECT_EQ(buffer->state().kind, Kind::complete);
  buffer->cancel();
  EXPECT_EQ(buffer->state().kind, Kind::complete);  // a finished buffer keeps its state
}

// Rows a buffer lets go of are freed on the release thread, never on the main thread: those
// it held, those still waiting to be applied when a new run superseded theirs, and those
// the finished relay's jobs kept.
TEST_F(ResultBufferTest, RowsLetGoAreNeverFreedOnTheMainThread) {
  const auto mainThread = std::this_thread::get_id();
  auto log = std::make_shared<FreedOn>();
  auto buffer = ResultBuffer::make();
  auto [first, firstOut] = Stream<ResultEvent>::makeWithContinuation();
  first.setCapacity(1);  // each yield waits until the relay has taken the one before
  // Holds back the fifty batches until the first one is seen in the buffer, so that they are still
  // waiting when the next run starts.
  std::promise<void> go;
  // With a capacity of one a yield can block, so the events are produced on a thread of their own
  // while this one turns the loop.
  std::thread producer([out = std::move(firstOut), log, more = go.get_future()]() mutable {
    out.yield(ResultEvent::columns({{"n", "int"}}));
    out.yield(noted(log, 10));
    more.wait();
    for (int i = 0; i < 50; ++i) out.yield(noted(log, 10));
  });
  buffer->consume(std::move(first));
  ASSERT_TRUE(loop->runUntil([&] { return buffer->rowCount() == 10; }));
  EXPECT_EQ(buffer->rows()[9][0].intValue(), 9);
  go.set_value();
  producer.join();  // the relay has taken all but the last, and the main loop applied none

  buffer->consume(scripted({ResultEvent::columns({{"n", "int"}}), noted(log, 3)}));
  ASSERT_TRUE(finish(buffer));
  EXPECT_EQ(buffer->rowCount(), 3u);
  EXPECT_EQ(buffer->state().kind, Kind::complete);
  // The buffer still holds the last batch; without dropping it the count could not reach its
  // total.
  buffer.reset();
  // Releases may be handed over by jobs the loop has yet to run, so each try waits for the release
  // thread and then counts again. The total is 1 batch applied, 50 superseded and 1 from the
  // second run: 52.
  ASSERT_TRUE(loop->runUntil([&] {
    background::waitForReleases();
    return log->count() == 52;
  })) << log->count() << " freed, " << log->on(mainThread) << " on the main thread";
  EXPECT_EQ(log->on(mainThread), 0u);
}

TEST_F(ResultBufferTest, SeedingColumns) {
  auto buffer = ResultBuffer::make();
  buffer->seedColumnsIfEmpty({{"a", ""}});
  EXPECT_TRUE(buffer->columns().empty());  // still running
  buffer->consume(scripted({ResultEvent::complete({})}));
  ASSERT_TRUE(finish(buffer));
  buffer->seedColumnsIfEmpty({});
  EXPECT_TRUE(buffer->columns().empty());
  buffer->seedColumnsIfEmpty({{"a", ""}});
  EXPECT_EQ(buffer->columns().size(), 1u);
  // Rows without a column list: the new run drops the column seeded before, and the rows then keep
  // another from being seeded.
  buffer->consume(scripted({ResultEvent::rows(rows(1))}));
  ASSERT_TRUE(finish(buffer));
  buffer->seedColumnsIfEmpty({{"x", ""}});
  EXPECT_TRUE(buffer->columns().empty());  // it has rows
}

TEST_F(ResultBufferTest, TransactionControllerMovesOnlyOnSuccess) {
  auto connection = std::make_shared<FakeConnection>();
  Session session;
  session.connection = connection;
  session.dialect = std::make_shared<FakeDialect>();
  auto tx = TransactionController::make();
  std::optional<bool> result;
  // Runs one operation to its callback and returns the outcome. The result is cleared first, or
  // the previous operation's answer would end the wait at once.
  auto run = [&](auto op) {
    result.reset();
    op([&](bool ok) { result = ok; });
    EXPECT_TRUE(loop->runUntil([&] { return result.has_value(); }));
    return *result;
  };

  EXPECT_TRUE(run([&](auto done) { tx->beginIfNeeded(session, done); }));
  EXPECT_TRUE(connection->receivedStatements().empty());  // auto-commit: nothing sent
  EXPECT_TRUE(run([&](auto done) { tx->commit(session, done); }));
  EXPECT_TRUE(connection->receivedStatements().empty());

  // Leaving auto-commit sends nothing by itself; the transaction opens when a statement first
  // needs it.
  tx->setAutoCommit(false, session);
  EXPECT_TRUE(connection->receivedStatements().empty());
  EXPECT_TRUE(run([&](auto done) { tx->beginIfNeeded(session, done); }));
  EXPECT_TRUE(tx->isActive());
  EXPECT_TRUE(run([&](auto done) { tx->beginIfNeeded(session, done); }));
  // Comparing the whole list shows that the second call found the transaction open and sent no
  // other BEGIN.
  EXPECT_EQ(connection->receivedStatements(), std::vector<std::string>{"BEGIN"});

  Script failing;
  failing.error = DriverError::queryFailed("cannot commit");
  connection->scripts["COMMIT"] = failing;
  EXPECT_FALSE(run([&](auto done) { tx->commit(session, done); }));
  // A failed COMMIT leaves the transaction open, so it can still be rolled back; the successful
  // rollback then clears the error too.
  EXPECT_TRUE(tx->isActive());
  EXPECT_EQ(tx->lastError(), "Query failed: cannot commit");
  EXPECT_TRUE(run([&](auto done) { tx->rollback(session, done); }));
  EXPECT_FALSE(tx->isActive());
  EXPECT_FALSE(tx->lastError());

  Script cancelled;
  cancelled.error = DriverError::cancelled();
  connection->scripts["BEGIN"] = cancelled;
  EXPECT_FALSE(run([&](auto done) { tx->begin(session, done); }));
  EXPECT_FALSE(tx->isActive());  // a cancelled BEGIN opened nothing
  EXPECT_EQ(tx->lastError(), "Query cancelled");

  // Without their scripted errors both statements succeed again.
  connection->scripts.erase("BEGIN");
  connection->scripts.erase("COMMIT");
  EXPECT_TRUE(run([&](auto done) { tx->begin(session, done); }));
  // Turning auto-commit back on with a transaction open commits it, hence a COMMIT after the BEGIN
  // just sent.
  EXPECT_TRUE(run([&](auto done) { tx->setAutoCommit(true, session, done); }));
  EXPECT_FALSE(tx->isActive());
  EXPECT_EQ(connection->receivedStatements().back(), "COMMIT");
}
