/*
 * Checks how QueryStreams runs a producer and hands its events, failures and stop requests to the
 * consumer. Producers are lambdas that receive a continuation and a stop token; the tests read
 * their events through next() or watch a flag that the producer sets when it is stopped.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "OrvelDataSourceKit/QueryStreams.h"

using namespace orvel;

namespace {

// Runs until its stop token is requested, then reports how it ended.
QueryStreams::Run waitForStop(std::atomic<bool>& stopped) {
  // The flag is captured by reference and must outlive the run.
  return [&stopped](const QueryStreams::Continuation&, std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Set before the throw, so a test sees the stop without reading the stream.
    stopped = true;
    throw DataSourceError::cancelled();
  };
}

bool eventually(const std::atomic<bool>& flag) {
  // Waits at least 5000 times 1 ms for the flag, so a missed stop fails the test instead of
  // hanging it.
  for (int i = 0; i < 5000 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag;
}

}  // namespace

TEST(QueryStreams, FailuresArriveAsDataSourceErrors) {
  EXPECT_EQ(asDataSourceError(std::make_exception_ptr(DataSourceError::queryFailed("x"))).description(),
            "Query failed: x");
  EXPECT_EQ(asDataSourceError(std::make_exception_ptr(std::runtime_error("boom"))).description(),
            "Connection failed: boom");
  QueryStreams queries;
  // The producer's exception does not escape from start; it surfaces when the consumer calls
  // next().
  auto stream = queries.start([](const QueryStreams::Continuation&, std::stop_token) {
    throw std::runtime_error("socket closed");
  });
  try {
    stream.next();
    FAIL() << "expected the failure";
  } catch (const DataSourceError& error) {
    EXPECT_EQ(error.kind(), DataSourceError::Kind::connectionFailed);
    EXPECT_EQ(error.message(), "socket closed");
  }
}

TEST(QueryStreams, CancelStopsOnlyTheNewestAndDroppingAStreamStopsItsRequest) {
  QueryStreams queries;
  // Declared before the streams, so the flags are destroyed after them.
  std::atomic<bool> firstStopped{false}, secondStopped{false};
  auto first = queries.start(waitForStop(firstStopped));
  auto second = queries.start(waitForStop(secondStopped));
  queries.cancelLatest();
  EXPECT_TRUE(eventually(secondStopped));
  EXPECT_FALSE(firstStopped);
  first.cancel();
  EXPECT_TRUE(eventually(firstStopped));
}

TEST(QueryStreams, SlicesAndPagesCountWhatTheyHandOver) {
  QueryStreams queries;
  auto sliced = queries.start([](const QueryStreams::Continuation& out, std::stop_token) {
    yieldInSlices(out, std::vector<OrvelDocument>(5, OrvelDocument::fromInt(1)), 2, std::chrono::steady_clock::now());
  });
  std::vector<std::size_t> sizes;
  std::optional<DataSourceStats> stats;
  while (auto event = sliced.next()) {
    if (event->kind() == DataSourceEvent::Kind::items) sizes.push_back(event->itemBatch().size());
    else stats = event->stats();
  }
  // Five items in slices of two: the last slice carries the remaining one, and the final stats
  // count all five.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 1}));
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->itemsReturned, 5);

  auto empty = queries.start([](const QueryStreams::Continuation& out, std::stop_token) {
    yieldPage(out, {}, std::string("next"), std::chrono::steady_clock::now());
  });
  auto only = empty.next();
  ASSERT_TRUE(only);
  ASSERT_EQ(only->kind(), DataSourceEvent::Kind::complete);  // no empty batch before it
  EXPECT_EQ(only->stats().itemsReturned, 0);
  EXPECT_EQ(only->stats().nextPageToken, "next");
}
