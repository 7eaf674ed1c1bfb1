#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "OrvelCore/BackgroundRelease.h"
#include "OrvelCore/ChunkedList.h"
#include "OrvelDriverKit/ResultEvent.h"

using namespace orvel;

namespace {

// A list of rows with small chunks, so that the cases cross many chunk edges in few rows.
using Rows = ChunkedList<Row, 6>;
constexpr std::size_t chunk = Rows::chunkSize;

// Rows numbered from `first`: one integer cell, and a text long enough to live on the heap.
std::vector<Row> numbered(std::size_t first, std::size_t count) {
  std::vector<Row> rows;
  for (std::size_t i = first; i < first + count; ++i)
    rows.push_back({OrvelValue::fromInt(static_cast<long long>(i)), OrvelValue::text("row number " + std::to_string(i) + " of the test")});
  return rows;
}

long long number(const Row& row) { return row[0].intValue(); }

}  // namespace

// Batches that end short of, exactly on and past the chunk edges, as a stream delivers them.
TEST(ChunkedListTest, IndexesEveryRowAcrossChunkEdges) {
  for (const auto& batches : std::vector<std::vector<std::size_t>>{
           {1, chunk - 2, 1, 1, 1}, {chunk}, {chunk, chunk}, {500, 500, chunk * 2 + 7}, {chunk * 3 + 1}}) {
    Rows rows;
    std::size_t total = 0;
    for (auto size : batches) {
      rows.append(numbered(total, size));
      total += size;
      ASSERT_EQ(rows.size(), total);
    }
    for (std::size_t i = 0; i < total; ++i) ASSERT_EQ(number(rows[i]), static_cast<long long>(i)) << "row " << i;
    EXPECT_EQ(number(rows.front()), 0);
    EXPECT_EQ(number(rows.back()), static_cast<long long>(total - 1));
    EXPECT_EQ(*rows.at(total - 1)[1].displayString(), "row number " + std::to_string(total - 1) + " of the test");
    EXPECT_THROW(rows.at(total), std::out_of_range);
    long long expected = 0;
    for (const auto& row : rows) ASSERT_EQ(number(row), expected++);
    EXPECT_EQ(rows.end() - rows.begin(), static_cast<std::ptrdiff_t>(total));
    static_assert(std::random_access_iterator<Rows::const_iterator>);
    EXPECT_EQ(&*(rows.end() - 1), &rows.back());
    EXPECT_EQ((rows.begin() + static_cast<std::ptrdiff_t>(total - 1))->size(), 2u);
    EXPECT_EQ(std::lower_bound(rows.begin(), rows.end(), static_cast<long long>(total / 2),
                               [](const Row& row, long long n) { return number(row) < n; }) -
                  rows.begin(),
              static_cast<std::ptrdiff_t>(total / 2));
    auto copy = rows.toVector();
    ASSERT_EQ(copy.size(), total);
    EXPECT_EQ(copy[chunk - 1 < total ? chunk - 1 : 0], rows[chunk - 1 < total ? chunk - 1 : 0]);
  }
}

TEST(ChunkedListTest, AppendingKeepsEarlierRowsWhereTheyAre) {
  Rows rows;
  rows.append(numbered(0, 10));
  const Row* first = &rows[0];
  rows.append(numbered(10, chunk * 4));
  EXPECT_EQ(&rows[0], first);  // a view may hold a reference while the next batch arrives
  EXPECT_EQ(number(*first), 0);
  // A slice across a chunk edge, as an export copies one piece at a time.
  std::vector<Row> slice(rows.begin() + static_cast<std::ptrdiff_t>(chunk - 1),
                         rows.begin() + static_cast<std::ptrdiff_t>(chunk + 2));
  ASSERT_EQ(slice.size(), 3u);
  EXPECT_EQ(number(slice.front()), static_cast<long long>(chunk - 1));
  EXPECT_EQ(number(slice.back()), static_cast<long long>(chunk + 1));
}

TEST(ChunkedListTest, ReleaseEmptiesAtOnceAndTheRowsCanBeRefilled) {
  Rows rows;
  rows.append(numbered(0, chunk + 3));
  rows.release();
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(rows.begin(), rows.end());
  rows.append(numbered(100, 2));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(number(rows[1]), 101);

  Rows moved = std::move(rows);
  EXPECT_TRUE(rows.empty());
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(number(moved[0]), 100);
  background::waitForReleases();
}

namespace orvel {
namespace {

// Records the thread each live copy ends on; a moved-from one records nothing.
struct EndProbe {
  std::shared_ptr<std::vector<std::thread::id>> ends;
  explicit EndProbe(std::shared_ptr<std::vector<std::thread::id>> list) : ends(std::move(list)) {}
  EndProbe(EndProbe&&) noexcept = default;
  EndProbe& operator=(EndProbe&&) noexcept = default;
  ~EndProbe() {
    if (ends) ends->push_back(std::this_thread::get_id());
  }
};

TEST(BackgroundReleaseTest, AValueLetGoOfEndsOnTheReleaseThreadNotTheCallers) {
  auto ends = std::make_shared<std::vector<std::thread::id>>();
  ChunkedList<EndProbe, 6> list;
  std::vector<EndProbe> batch;
  batch.emplace_back(ends);
  list.append(std::move(batch));
  list.release();
  background::waitForReleases();
  ASSERT_EQ(ends->size(), 1u);
  EXPECT_NE(ends->front(), std::this_thread::get_id());
}

}  // namespace
}  // namespace orvel
