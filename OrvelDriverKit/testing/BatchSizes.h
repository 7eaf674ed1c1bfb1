#pragma once
// Test support, included by tests only: the batches a driver's stream may cut its rows
// into. A batch that has waited goes early (RowBatchPace), so exact sizes depend on how
// fast the machine reads; what holds everywhere is checked here.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "OrvelDriverKit/RowBatchPace.h"

namespace orvel::testing {

// Success when `sizes` hold `rows` rows in all, none of them empty, the first batch at
// most kRowBatchSize rows and none more than kLargestRowBatch.
inline ::testing::AssertionResult batchesHold(const std::vector<std::size_t>& sizes, std::size_t rows) {
  std::size_t total = 0;
  std::string listed;
  for (std::size_t size : sizes) {
    total += size;
    listed += (listed.empty() ? "" : ", ") + std::to_string(size);
  }
  const bool bounded = [&] {
    for (std::size_t size : sizes)
      if (size == 0 || size > kLargestRowBatch) return false;
    return sizes.empty() || sizes.front() <= kRowBatchSize;
  }();
  if (total == rows && bounded) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "batches of " << listed << " rows for " << rows << " rows";
}

}  // namespace orvel::testing
