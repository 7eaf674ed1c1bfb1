#include <gtest/gtest.h>

#include <thread>

#include "OrvelDriverKit/SpentRows.h"

namespace orvel {
namespace {

std::vector<Row> batchOf(std::size_t rows, std::size_t cells) {
  std::vector<Row> batch(rows);
  for (auto& row : batch)
    for (std::size_t c = 0; c < cells; ++c) row.push_back(OrvelValue::text(std::string(40, 'v')));
  return batch;
}

// A thread with a pool gets the row vectors of a batch it took back: emptied (their cells,
// shared blocks included, released), their storage kept, as many rows as asked.
TEST(SpentRows, APoolRefillsTheVectorsOfABatchTakenBack) {
  SpentRowPool pool;
  auto spent = batchOf(3, 8);
  const OrvelValue* storage = spent[1].data();
  recycleRows(std::move(spent));
  auto batch = batchToFill(5);
  ASSERT_EQ(batch.size(), 5u);
  for (const auto& row : batch) EXPECT_TRUE(row.empty());
  EXPECT_EQ(batch[1].data(), storage);
  EXPECT_GE(batch[1].capacity(), 8u);
  // The pool is empty again: the next batch is new.
  auto fresh = batchToFill(2);
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh[0].capacity(), 0u);
}

// Without a pool a batch taken back is freed, and batches to fill are new; a pool keeps a
// few batches only, and one made on another thread is not this thread's.
TEST(SpentRows, WithoutAPoolNothingIsKeptAndAPoolKeepsAFew) {
  recycleRows(batchOf(2, 2));
  EXPECT_EQ(batchToFill(2)[0].capacity(), 0u);

  SpentRowPool pool;
  std::thread([] {
    SpentRowPool other;
    recycleRows(batchOf(1, 4));
  }).join();
  EXPECT_EQ(batchToFill(1)[0].capacity(), 0u);

  for (int i = 0; i < 10; ++i) recycleRows(batchOf(1, 4));
  int reused = 0;
  for (int i = 0; i < 10; ++i)
    if (batchToFill(1)[0].capacity() > 0) ++reused;
  EXPECT_GT(reused, 0);
  EXPECT_LT(reused, 10);
}

}  // namespace
}  // namespace orvel
