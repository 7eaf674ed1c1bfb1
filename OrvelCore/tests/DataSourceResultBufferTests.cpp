/*
 * Feeds a DataSourceResultBuffer from hand-driven event streams and checks the items and state it
 * ends with. A test makes a stream with its continuation, passes the stream to consume() and
 * yields batches through the continuation. The batches queue up until the main loop runs, so a
 * test has to run the loop before it looks for them. Ending the stream, cancelling the buffer or
 * consuming another stream settles which batches count.
 */
#include <gtest/gtest.h>

#include "MainLoopTest.h"
#include "OrvelCore/DataSourceResultBuffer.h"
#include "OrvelDataSourceKit/DataSourceError.h"
#include "OrvelPlatform/MainActor.h"

using namespace orvel;
using Kind = DataSourceResultBuffer::State::Kind;

namespace {

class DataSourceResultBufferTest : public orvel::testing::MainLoopTest {
 protected:
  // The documents are all alike, since the tests look only at counts; n must not be negative, as
  // the cast would turn it into a huge size.
  static std::vector<OrvelDocument> documents(int n) {
    return std::vector<OrvelDocument>(static_cast<std::size_t>(n), OrvelDocument::string("d"));
  }
};

}  // namespace

TEST_F(DataSourceResultBufferTest, BatchesArriveOnTheMainActorAndTheEndSetsTheState) {
  struct Case {
    std::optional<DataSourceError> error;
    Kind end;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, Kind::complete, ""},
                                         {DataSourceError::queryFailed("bad filter"), Kind::failed,
                                          "Query failed: bad filter"},
                                         {DataSourceError::cancelled(), Kind::cancelled, ""}}) {
    auto [stream, out] = Stream<DataSourceEvent>::makeWithContinuation();
    auto buffer = DataSourceResultBuffer::make();
    int changes = 0;
    auto watch = buffer->changed.connect([&] { ++changes; });
    buffer->consume(std::move(stream));
    out.yield(DataSourceEvent::items(documents(2)));
    out.yield(DataSourceEvent::complete({}));
    // Still counted although a complete event came before it: only finish() or fail() ends the
    // stream, so the total is 2 + 3 = 5.
    out.yield(DataSourceEvent::items(documents(3)));
    EXPECT_TRUE(buffer->items().empty());  // nothing changes before the main loop runs
    if (c.error)
      out.fail(*c.error);
    else
      out.finish();
    ASSERT_TRUE(finish(buffer));
    EXPECT_EQ(buffer->items().size(), 5u);
    EXPECT_EQ(buffer->state().kind, c.end);
    EXPECT_EQ(buffer->state().message, c.message);
    EXPECT_GE(changes, 3);
  }
}

TEST_F(DataSourceResultBufferTest, CancelKeepsTheItemsAndIgnoresLateBatches) {
  auto [stream, out] = Stream<DataSourceEvent>::makeWithContinuation();
  bool ended = false;
  out.onTermination([&](StreamTermination reason) { ended = reason == StreamTermination::cancelled; });
  auto buffer = DataSourceResultBuffer::make();
  buffer->consume(std::move(stream));
  out.yield(DataSourceEvent::items(documents(2)));
  ASSERT_TRUE(loop->runUntil([&] { return buffer->items().size() == 2; }));
  buffer->cancel();
  EXPECT_TRUE(ended);  // the producer was told to stop
  EXPECT_EQ(buffer->state().kind, Kind::cancelled);
  // yield() reports false once the consumer has gone.
  EXPECT_FALSE(out.yield(DataSourceEvent::items(documents(1))));
  loop->runPending();
  EXPECT_EQ(buffer->items().size(), 2u);
}

TEST_F(DataSourceResultBufferTest, ANewConsumptionSupersedesTheOld) {
  auto [first, firstOut] = Stream<DataSourceEvent>::makeWithContinuation();
  auto buffer = DataSourceResultBuffer::make();
  buffer->consume(std::move(first));
  firstOut.yield(DataSourceEvent::items(documents(4)));
  auto [second, secondOut] = Stream<DataSourceEvent>::makeWithContinuation();
  buffer->consume(std::move(second));  // before the first batch reached the main actor
  secondOut.yield(DataSourceEvent::items(documents(1)));
  secondOut.finish();
  ASSERT_TRUE(finish(buffer));
  // The first stream's four documents were queued but not shown; counting them too would give 5.
  EXPECT_EQ(buffer->items().size(), 1u);
  EXPECT_EQ(buffer->state().kind, Kind::complete);
}
