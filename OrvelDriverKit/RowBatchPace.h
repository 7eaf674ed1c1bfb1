#pragma once
// When a reader hands its batch of rows on.
//
// Every batch handed on wakes the threads after the reader (the relay, then the main
// loop), and on a virtual machine each wake-up costs the reader about as much as reading
// a few dozen rows. So only the first batch goes at kRowBatchSize rows, for the first rows
// to show at once; later ones grow to kLargestRowBatch. A batch whose rows come slowly
// goes at the first look at the clock after kRowBatchHeldAtMost since its first row, so a
// slow query's rows show as they come rather than once hundreds have.
#include <chrono>
#include <cstddef>

#include "OrvelDriverKit/ResultEvent.h"

namespace orvel {

inline constexpr std::size_t kLargestRowBatch = 4 * kRowBatchSize;
inline constexpr std::chrono::milliseconds kRowBatchHeldAtMost{5};

class RowBatchPace {
 public:
  // Whether the batch is due, now that it holds `rows` (counted from 1 in every batch).
  bool due(std::size_t rows) {
    if (rows == 1) started_ = std::chrono::steady_clock::now();
    if (rows >= limit_) return true;
    // The clock is read every few rows only: at a fast reader's pace it is not free.
    return rows % kRowsPerLook == 0 && std::chrono::steady_clock::now() - started_ >= kRowBatchHeldAtMost;
  }
  // The batch has gone; the next ones may be larger.
  void handedOn() { limit_ = kLargestRowBatch; }
  // The most rows the next batch holds.
  std::size_t limit() const { return limit_; }

 private:
  static constexpr std::size_t kRowsPerLook = 16;
  std::size_t limit_ = kRowBatchSize;
  std::chrono::steady_clock::time_point started_{};
};

}  // namespace orvel
