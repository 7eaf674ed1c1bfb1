#include <gtest/gtest.h>

#include <thread>

#include "OrvelDriverKit/RowBatchPace.h"

namespace orvel {
namespace {

// The clock is looked at every 16th row only, so a machine that stalls can make those
// rows due early: the cases that must not be due are taken between them.
bool dueBetweenLooks(RowBatchPace& pace, std::size_t from, std::size_t to) {
  for (std::size_t rows = from; rows < to; ++rows)
    if (pace.due(rows) && rows % 16 != 0) return true;
  return false;
}

TEST(RowBatchPace, TheFirstBatchGoesAtTheBatchSizeAndLaterOnesGrow) {
  RowBatchPace pace;
  EXPECT_FALSE(dueBetweenLooks(pace, 1, kRowBatchSize));
  EXPECT_TRUE(pace.due(kRowBatchSize));
  pace.handedOn();
  EXPECT_FALSE(dueBetweenLooks(pace, 1, kLargestRowBatch));
  EXPECT_TRUE(pace.due(kLargestRowBatch));
}

TEST(RowBatchPace, RowsThatComeSlowlyGoOnceTheBatchHasWaited) {
  RowBatchPace pace;
  pace.handedOn();
  EXPECT_FALSE(pace.due(1));
  std::this_thread::sleep_for(kRowBatchHeldAtMost + std::chrono::milliseconds(1));
  EXPECT_FALSE(dueBetweenLooks(pace, 2, 16));  // the clock is not read between looks
  EXPECT_TRUE(pace.due(16));
}

}  // namespace
}  // namespace orvel
