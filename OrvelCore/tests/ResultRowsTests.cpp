#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "OrvelCore/BackgroundRelease.h"
#include "OrvelCore/ResultRows.h"
#include "OrvelDriverKit/testing/UnmadeRows.h"
#include "OrvelPlatform/testing/Patience.h"

using namespace orvel;

namespace {

// Chunks of a few hundred bytes, so that the cases cross many chunk edges in few rows.
constexpr std::size_t kSmallChunkBytes = 256;

// Rows numbered from `first`, `width` cells each: the row's number, then cells that name
// their row and column, every other one long enough to live in a shared block.
std::vector<Row> numbered(std::size_t first, std::size_t count, std::size_t width) {
  std::vector<Row> rows;
  for (std::size_t i = first; i < first + count; ++i) {
    Row row;
    if (width > 0) row.push_back(OrvelValue::fromInt(static_cast<long long>(i)));
    for (std::size_t c = 1; c < width; ++c)
      row.push_back(OrvelValue::text("r" + std::to_string(i) + " c" + std::to_string(c) +
                                     (c % 2 == 0 ? " of the test, longer than a cell holds inline" : "")));
    rows.push_back(std::move(row));
  }
  return rows;
}

long long number(RowView row) { return row[0].intValue(); }

// Rows of integers only: no payload goes to the arena, so the chunk is all they write.
std::vector<Row> integers(std::size_t first, std::size_t count, std::size_t width) {
  std::vector<Row> rows(count);
  for (std::size_t i = 0; i < count; ++i) rows[i].assign(width, OrvelValue::fromInt(static_cast<long long>(first + i)));
  return rows;
}

// The pages wholly inside [from, to) that are in memory, and how many pages that is.
struct Residence {
  std::size_t resident = 0;
  std::size_t pages = 0;
};
Residence residence(const void* from, const void* to) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = (reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page;
  const auto end = reinterpret_cast<std::uintptr_t>(to) / page * page;
  Residence r;
  if (end <= start) return r;
  std::vector<unsigned char> in((end - start) / page);
  // The system refuses the question (EAGAIN) while it has no page to spare for its answer,
  // as on a machine short of memory: asked again once it has one.
  const auto deadline = std::chrono::steady_clock::now() + orvel::testing::kPatience;
  int answered;
  while ((answered = mincore(reinterpret_cast<void*>(start), end - start, in.data())) != 0 && errno == EAGAIN &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(answered, 0) << std::strerror(errno);
  r.pages = in.size();
  for (auto flag : in) r.resident += flag & 1u;
  return r;
}

// The system's transparent huge pages put in memory pages the code never touched: around
// a first touch, and at any later time where khugepaged merges the 2 MiB about pages in
// use (the more likely the longer a busy machine takes over a test). A test of which pages
// the code faults in turns them off for the process while it looks, and back as they were.
class NoHugePages {
 public:
  NoHugePages() : before_(prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0)) { prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0); }
  ~NoHugePages() {
    if (before_ >= 0) prctl(PR_SET_THP_DISABLE, before_, 0, 0, 0);
  }
  NoHugePages(const NoHugePages&) = delete;
  NoHugePages& operator=(const NoHugePages&) = delete;

 private:
  int before_;
};

}  // namespace

// Batches that end short of, exactly on and past the chunk edges, as a stream delivers
// them, for rows of one cell, a few and many.
TEST(ResultRowsTest, IndexesEveryRowAcrossChunkEdges) {
  for (std::size_t width : {1u, 3u, 10u, 40u}) {
    for (const auto& batches : std::vector<std::vector<std::size_t>>{
             std::vector<std::size_t>(20, 1), {7, 9, 1, 30}, {16, 16}, {17}, {500, 500, 39}, {97}}) {
      ResultRows rows(kSmallChunkBytes);
      std::size_t total = 0;
      for (auto size : batches) {
        rows.append(numbered(total, size, width));
        total += size;
        ASSERT_EQ(rows.size(), total);
      }
      SCOPED_TRACE("width " + std::to_string(width) + ", " + std::to_string(total) + " rows");
      EXPECT_EQ(rows.width(), width);
      const std::size_t chunk = rows.rowsPerChunk();
      EXPECT_GT(total, chunk) << "the case crosses no chunk edge";
      EXPECT_LE(rows.rowsPerChunk() * width * sizeof(OrvelValue) / 2, std::max(kSmallChunkBytes, width * sizeof(OrvelValue)));
      const auto expected = numbered(0, total, width);
      for (std::size_t i = 0; i < total; ++i) {
        ASSERT_EQ(rows[i].size(), width);
        ASSERT_EQ(rows[i], RowView(expected[i])) << "row " << i;
      }
      EXPECT_EQ(number(rows.front()), 0);
      EXPECT_EQ(number(rows.back()), static_cast<long long>(total - 1));
      EXPECT_EQ(rows.at(total - 1).toRow(), expected.back());
      EXPECT_THROW(rows.at(total), std::out_of_range);
      EXPECT_THROW(rows[0].at(width), std::out_of_range);
      long long next = 0;
      for (auto row : rows) ASSERT_EQ(number(row), next++);
      EXPECT_EQ(rows.end() - rows.begin(), static_cast<std::ptrdiff_t>(total));
      EXPECT_EQ(rows.begin()[static_cast<std::ptrdiff_t>(total - 1)], rows.back());
      static_assert(std::random_access_iterator<ResultRows::const_iterator>);
      EXPECT_EQ((rows.end() - 1)->data(), rows.back().data());
      EXPECT_EQ(std::lower_bound(rows.begin(), rows.end(), static_cast<long long>(total / 2),
                                 [](RowView row, long long n) { return number(row) < n; }) -
                    rows.begin(),
                static_cast<std::ptrdiff_t>(total / 2));
      EXPECT_EQ(rows.toVector(), expected);
      // A slice across a chunk edge, as an export copies one piece at a time.
      const std::size_t from = std::min(chunk - 1, total - 1);
      const auto slice = rows.copy(from, from + 3);
      ASSERT_EQ(slice.size(), std::min<std::size_t>(3, total - from));
      EXPECT_EQ(slice.front(), expected[from]);
      EXPECT_TRUE(rows.copy(total, total + 5).empty());
    }
  }
  background::waitForReleases();
}

TEST(ResultRowsTest, AChunkIsADirectlyMappedBlockOrOneRowWiderThanThat) {
  for (std::size_t width : {1u, 10u, 1000u}) {
    ResultRows rows;
    rows.append(numbered(0, 1, width));
    const std::size_t bytes = rows.rowsPerChunk() * width * sizeof(OrvelValue);
    EXPECT_GE(bytes, memory::directlyMappedSize) << width;
    EXPECT_LT(bytes / 2, memory::directlyMappedSize) << width;
  }
  // A row wider than a chunk's fewest bytes gets a chunk of its own.
  ResultRows wide(kSmallChunkBytes);
  wide.append(numbered(0, 5, 100));
  EXPECT_EQ(wide.rowsPerChunk(), 1u);
  EXPECT_EQ(number(wide[4]), 4);
  EXPECT_EQ(wide[4][99], numbered(4, 1, 100)[0][99]);
  background::waitForReleases();
}

// A chunk's pages are faulted in a step ahead of its rows as they arrive, not all at once
// when the chunk is made: a small result costs the pages its rows need and little more.
TEST(ResultRowsTest, PagesAreFaultedInAheadOfTheRowsRatherThanAWholeChunkAtOnce) {
  constexpr std::size_t width = 10;
  constexpr std::size_t mib = std::size_t{1} << 20;
  memory::configureAllocator();  // as the application does: each chunk a fresh mapping
  const NoHugePages onlyWhatTheCodeFaults;
  // Under memory pressure the system may refuse to fault pages in ahead (ENOMEM): they come
  // as the rows are written, and which are in memory then says nothing of the rows.
  const std::size_t refusedBefore = memory::refusedPrefaults();
  auto faultedAsAsked = [&] { return memory::refusedPrefaults() == refusedBefore; };
  ResultRows rows;
  rows.append(integers(0, 100, width));
  background::waitForReleases();
  const char* chunk = reinterpret_cast<const char*>(rows[0].data());
  const std::size_t chunkBytes = rows.rowsPerChunk() * width * sizeof(OrvelValue);
  ASSERT_GT(chunkBytes, 6 * mib);
  const Residence next = residence(chunk, chunk + mib);
  if (faultedAsAsked()) EXPECT_EQ(next.resident, next.pages);
  // Past the first step ahead (two megabytes), nothing of the chunk is in memory.
  EXPECT_EQ(residence(chunk + 3 * mib, chunk + chunkBytes).resident, 0u);

  // Rows arriving in a batch larger than the step: the pages past its last row are there.
  rows.append(integers(100, 20'000, width));
  background::waitForReleases();
  const char* end = reinterpret_cast<const char*>(rows.back().data() + width);
  const Residence ahead = residence(end, end + mib);
  EXPECT_GT(ahead.pages, 0u);
  if (faultedAsAsked()) EXPECT_EQ(ahead.resident, ahead.pages);
  EXPECT_EQ(number(rows[20'099]), 20'099);
  rows.release();
  background::waitForReleases();
}

// A result that ended gives back the pages faulted in past its last row; rows appended
// afterwards are written and read as before.
TEST(ResultRowsTest, AnEndedResultGivesBackThePagesPastItsLastRow) {
  constexpr std::size_t width = 10;
  constexpr std::size_t kib = std::size_t{1} << 10;
  memory::configureAllocator();  // as the application does: each chunk a fresh mapping
  ResultRows rows;
  rows.append(integers(0, 20'000, width));
  background::waitForReleases();
  const char* end = reinterpret_cast<const char*>(rows.back().data() + width);
  const char* chunkEnd = reinterpret_cast<const char*>(rows[0].data()) + rows.rowsPerChunk() * width * sizeof(OrvelValue);
  ASSERT_GT(residence(end, end + 512 * kib).resident, 0u);
  rows.shrinkToFit();
  background::waitForReleases();
  EXPECT_EQ(residence(end, chunkEnd).resident, 0u);
  rows.append(integers(20'000, 5'000, width));
  EXPECT_EQ(number(rows[19'999]), 19'999);
  EXPECT_EQ(number(rows[24'999]), 24'999);
  EXPECT_EQ(rows[24'999][width - 1].intValue(), 24'999);
  rows.release();
  background::waitForReleases();
}

// Once a chunk is half full the next one is made ahead on another thread, its first pages
// faulted in: the row that starts it finds them there, with nothing left to wait for. A
// chunk made ahead and never taken goes with the rows (the sanitizers see it freed once).
TEST(ResultRowsTest, TheNextChunkIsMadeAheadWithItsFirstPagesInMemory) {
  constexpr std::size_t width = 10;
  constexpr std::size_t kib = std::size_t{1} << 10;
  memory::configureAllocator();  // as the application does: each chunk a fresh mapping
  ResultRows rows;
  rows.append(integers(0, 1, width));
  const std::size_t perChunk = rows.rowsPerChunk();
  rows.append(integers(1, perChunk / 2, width));
  background::waitForReleases();
  rows.append(integers(1 + perChunk / 2, perChunk - 1 - perChunk / 2 + 1, width));
  ASSERT_EQ(rows.size(), perChunk + 1);
  const char* second = reinterpret_cast<const char*>(rows[perChunk].data());
  const Residence first = residence(second + 64 * kib, second + 1024 * kib);
  EXPECT_EQ(first.resident, first.pages);
  for (std::size_t i : {std::size_t{0}, perChunk - 1, perChunk})
    EXPECT_EQ(number(rows[i]), static_cast<long long>(i));

  // Half full again, the next one ordered, then dropped unused: by shrinkToFit, and by release.
  rows.append(integers(perChunk + 1, perChunk / 2, width));
  rows.shrinkToFit();
  rows.append(integers(perChunk + 1 + perChunk / 2, perChunk, width));
  EXPECT_EQ(number(rows.back()), static_cast<long long>(rows.size() - 1));
  rows.release();
  background::waitForReleases();
  EXPECT_TRUE(rows.empty());
}

// Payloads longer than the arena takes are moved with their cells, never copied; the long
// ones it takes are copied once, into blocks that never move either.
TEST(ResultRowsTest, AppendingKeepsEarlierRowsAndMovesPayloadsWithoutCopyingThem) {
  ResultRows rows(kSmallChunkBytes);
  auto withLongest = [](std::size_t first, std::size_t count) {
    auto batch = numbered(first, count, 4);
    for (std::size_t i = 0; i < count; ++i)
      batch[i][3] = OrvelValue::text(std::string(PayloadArena::kLargestPayload + 1, 'z') + std::to_string(first + i));
    return batch;
  };
  auto batch = withLongest(0, 10);
  const char* payload = batch[3][3].textValue().data();  // a shared block, not inline
  const char* copied = batch[3][2].textValue().data();   // one the arena takes
  ASSERT_GT(batch[3][2].textValue().size(), 22u);
  rows.append(std::move(batch));
  EXPECT_EQ(rows[3][3].textValue().data(), payload);
  const char* inArena = rows[3][2].textValue().data();
  EXPECT_NE(inArena, copied);
  // appendCells leaves the emptied rows with the caller, to free where they were made, and
  // the payloads the arena copied in them; a cell held inline is copied, and left as it was
  // (moving it out would write to every cell of the batch).
  auto next = withLongest(10, 3);
  rows.appendCells(next);
  ASSERT_EQ(next.size(), 3u);
  EXPECT_EQ(next[2][0], OrvelValue::fromInt(12));
  EXPECT_EQ(next[2][1], numbered(12, 1, 4)[0][1]);
  EXPECT_TRUE(next[2][3].isNull());
  EXPECT_EQ(next[2][2], numbered(12, 1, 4)[0][2]);
  EXPECT_EQ(rows[12], RowView(withLongest(12, 1)[0]));
  const OrvelValue* first = rows[0].data();
  rows.append(withLongest(13, rows.rowsPerChunk() * 6));
  EXPECT_EQ(rows[0].data(), first);  // a view may hold a row while the next batch arrives
  EXPECT_EQ(number(rows[0]), 0);
  EXPECT_EQ(rows[3][3].textValue().data(), payload);
  EXPECT_EQ(rows[3][2].textValue().data(), inArena);
  EXPECT_EQ(rows.toVector(), withLongest(0, rows.size()));
  background::waitForReleases();
}

// Every kind of payload, at the sizes around what a cell holds inline and what the arena
// takes, reads back as it went in; copies taken out outlive the rows' release.
TEST(ResultRowsTest, EveryPayloadKindAndSizeReadsBackAndOutlivesTheRows) {
  std::vector<OrvelValue> values;
  for (std::size_t size : {0u, 1u, 22u, 23u, 24u, 100u, 255u, 256u, 257u, 4000u}) {
    std::string payload;
    for (std::size_t i = 0; i < size; ++i) payload.push_back(static_cast<char>('a' + (i * 7 + size) % 26));
    values.push_back(OrvelValue::text(payload));
    values.push_back(OrvelValue::bytes(payload));
    values.push_back(OrvelValue::decimal(payload));
    values.push_back(OrvelValue::json(payload));
    values.push_back(OrvelValue::unknown(payload, "geometry", payload + "!"));
  }
  values.push_back(OrvelValue::fromInt(7));
  values.push_back(OrvelValue::null());
  const std::size_t width = 5;
  std::vector<Row> expected;
  for (std::size_t i = 0; i < 300; ++i) {
    Row row;
    for (std::size_t c = 0; c < width; ++c) row.push_back(values[(i * width + c) % values.size()]);
    expected.push_back(std::move(row));
  }
  ResultRows rows(kSmallChunkBytes);
  for (std::size_t from = 0; from < expected.size(); from += 37) {
    std::vector<Row> batch(expected.begin() + static_cast<std::ptrdiff_t>(from),
                           expected.begin() + static_cast<std::ptrdiff_t>(std::min(from + 37, expected.size())));
    rows.append(std::move(batch));
  }
  ASSERT_EQ(rows.size(), expected.size());
  std::vector<OrvelValue> kept;
  for (std::size_t i = 0; i < expected.size(); ++i)
    for (std::size_t c = 0; c < width; ++c) {
      const OrvelValue& cell = rows[i][c];
      const OrvelValue& want = expected[i][c];
      ASSERT_EQ(cell, want) << i << " " << c;
      ASSERT_EQ(cell.hash(), want.hash());
      ASSERT_EQ(cell.displayString(), want.displayString());
      ASSERT_EQ(cell.typeName(), want.typeName());
      ASSERT_EQ(cell.engineText(), want.engineText());
      kept.push_back(cell);
    }
  rows.release();
  background::waitForReleases();
  for (std::size_t i = 0, k = 0; i < expected.size(); ++i)
    for (std::size_t c = 0; c < width; ++c, ++k) {
      ASSERT_EQ(kept[k], expected[i][c]) << i << " " << c;
      ASSERT_EQ(kept[k].bytesValue(), expected[i][c].bytesValue());
    }
}

// A result that ended gives back its last chunk's tail; rows appended later (a next page)
// grow it again and go on past it, every earlier row kept.
TEST(ResultRowsTest, AShrunkChunkTakesMoreRowsLater) {
  for (std::size_t width : {1u, 3u, 10u}) {
    SCOPED_TRACE("width " + std::to_string(width));
    ResultRows rows(kSmallChunkBytes * 16);  // some tens of rows a chunk
    rows.shrinkToFit();  // empty: nothing to give back
    rows.append(numbered(0, 1, width));
    const std::size_t chunk = rows.rowsPerChunk();
    ASSERT_GT(chunk, 8u);
    rows.append(numbered(1, chunk + 1, width));  // the second chunk holds 2 rows
    rows.shrinkToFit();
    rows.shrinkToFit();  // again, with nothing more to give back
    const OrvelValue kept = rows[chunk + 1][width - 1];
    ASSERT_EQ(rows.toVector(), numbered(0, chunk + 2, width));
    // A batch that fills the shrunk chunk and goes on into the next ones.
    rows.append(numbered(chunk + 2, chunk * 2, width));
    std::size_t total = chunk * 3 + 2;
    ASSERT_EQ(rows.size(), total);
    EXPECT_EQ(rows.toVector(), numbered(0, total, width));
    EXPECT_EQ(kept, numbered(chunk + 1, 1, width)[0][width - 1]);
    // Shrunk again mid-chunk, then one row at a time up to the chunk's end and past it.
    rows.shrinkToFit();
    for (std::size_t i = 0; i < chunk; ++i) {
      rows.append(numbered(total, 1, width));
      ++total;
      rows.shrinkToFit();
    }
    EXPECT_EQ(rows.toVector(), numbered(0, total, width));
    // A full last chunk is left as it is.
    while (rows.size() % chunk != 0) rows.append(numbered(rows.size(), 1, width));
    rows.shrinkToFit();
    rows.append(numbered(rows.size(), 1, width));
    EXPECT_EQ(rows.toVector(), numbered(0, rows.size(), width));
    rows.release();
    rows.shrinkToFit();
    rows.append(numbered(0, 3, width));
    EXPECT_EQ(rows.toVector(), numbered(0, 3, width));
  }
  background::waitForReleases();
}

TEST(ResultRowsTest, RowsWithoutColumnsAreCountedAndIndexed) {
  ResultRows rows(kSmallChunkBytes);
  rows.append(numbered(0, 3, 0));
  rows.append(numbered(0, 40, 0));
  ASSERT_EQ(rows.size(), 43u);
  EXPECT_EQ(rows.width(), 0u);
  EXPECT_TRUE(rows[42].empty());
  EXPECT_TRUE(rows.at(42).toRow().empty());
  EXPECT_THROW(rows.at(43), std::out_of_range);
  EXPECT_THROW(rows[0].at(0), std::out_of_range);
  EXPECT_EQ(rows.toVector(), std::vector<Row>(43));
  std::size_t seen = 0;
  for (auto row : rows) seen += 1 + row.size();
  EXPECT_EQ(seen, 43u);
  rows.release();
  EXPECT_TRUE(rows.empty());
  background::waitForReleases();
}

// The widest row of the first batch sets the width; a shorter row reads NULL where it has
// no value, as the grid shows it, and a later, longer one keeps the cells the columns name.
TEST(ResultRowsTest, ShorterRowsReadNullAndLongerOnesKeepTheWidth) {
  ResultRows rows(kSmallChunkBytes);
  rows.append({Row{OrvelValue::fromInt(1)}, Row{OrvelValue::fromInt(2), OrvelValue::text("b")}});
  rows.append({Row{OrvelValue::fromInt(3), OrvelValue::text("c"), OrvelValue::text("no column of its own")}});
  ASSERT_EQ(rows.width(), 2u);
  EXPECT_EQ(rows[0].toRow(), (Row{OrvelValue::fromInt(1), OrvelValue::null()}));
  EXPECT_EQ(rows[1].toRow(), (Row{OrvelValue::fromInt(2), OrvelValue::text("b")}));
  EXPECT_EQ(rows[2].toRow(), (Row{OrvelValue::fromInt(3), OrvelValue::text("c")}));
  background::waitForReleases();
}

TEST(ResultRowsTest, ReleaseEmptiesAtOnceAndTheRowsCanBeRefilledAtAnotherWidth) {
  ResultRows rows(kSmallChunkBytes);
  rows.append(numbered(0, 1, 5));  // the first row sets the width and so the chunk's rows
  rows.append(numbered(1, rows.rowsPerChunk() * 3, 5));
  // A copy a caller kept shares the payload block, which must outlive the release.
  const OrvelValue kept = rows[7][2];
  rows.release();
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(rows.width(), 0u);
  EXPECT_EQ(rows.begin(), rows.end());
  background::waitForReleases();
  EXPECT_EQ(kept, numbered(7, 1, 5)[0][2]);

  rows.append(numbered(100, 2, 2));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.width(), 2u);
  EXPECT_EQ(number(rows[1]), 101);

  ResultRows moved = std::move(rows);
  EXPECT_TRUE(rows.empty());
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(number(moved[0]), 100);
  rows = std::move(moved);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], RowView(numbered(101, 1, 2)[0]));
  background::waitForReleases();
}

using orvel::testing::unmade;

// Rows kept as the engine sent them, after rows of values and before more of them: every
// row reads as its values, and a batch's cells are made only once one of its rows is read.
TEST(ResultRowsTest, RowsKeptAsSentAreMadeBatchByBatchAsTheyAreRead) {
  for (std::size_t width : {1u, 3u, 10u}) {
    SCOPED_TRACE("width " + std::to_string(width));
    auto makes = std::make_shared<int>(0);
    ResultRows rows(kSmallChunkBytes);
    rows.append(numbered(0, 37, width));  // values first, as a driver's first batch may come
    std::size_t total = 37;
    for (std::size_t size : {1u, 50u, 13u}) {
      rows.appendEncoded(unmade(numbered(total, size, width), width, makes));
      total += size;
    }
    rows.append(numbered(total, 20, width));  // values again, kept after the kept batches
    total += 20;
    rows.appendEncoded(unmade(numbered(total, 30, width), width, makes));
    total += 30;
    ASSERT_EQ(rows.size(), total);
    EXPECT_EQ(*makes, 0) << "cells made before any row was read";

    // A row in the middle of the third kept batch makes that batch alone, once.
    EXPECT_EQ(number(rows[37 + 1 + 50 + 5]), 37 + 1 + 50 + 5);
    EXPECT_EQ(number(rows[37 + 1 + 50]), 37 + 1 + 50);
    EXPECT_EQ(*makes, 1);

    const auto expected = numbered(0, total, width);
    for (std::size_t i = total; i-- > 0;) ASSERT_EQ(rows[i], RowView(expected[i])) << "row " << i;
    EXPECT_EQ(*makes, 4);
    EXPECT_EQ(rows.toVector(), expected);
    EXPECT_EQ(rows.copy(30, 40), std::vector<Row>(expected.begin() + 30, expected.begin() + 40));
    long long next = 0;
    for (auto row : rows) ASSERT_EQ(number(row), next++);
    EXPECT_EQ(*makes, 4) << "a batch was made twice";

    // A value copied out outlives the rows.
    const OrvelValue kept = rows[total - 1][width - 1];
    rows.shrinkToFit();
    rows.release();
    EXPECT_TRUE(rows.empty());
    background::waitForReleases();
    EXPECT_EQ(kept, expected.back()[width - 1]);
  }
}

// A long batch kept as sent is made a part at a time: a row read makes the rows of its part
// alone, and the whole batch reads right in any order.
TEST(ResultRowsTest, ALongKeptBatchIsMadeOnlyWhereItIsRead) {
  constexpr std::size_t width = 3;
  constexpr std::size_t total = 1000;  // seven parts of 128 rows and one of 104
  auto makes = std::make_shared<int>(0);
  auto madeRows = std::make_shared<std::size_t>(0);
  ResultRows rows(kSmallChunkBytes);
  rows.appendEncoded(unmade(numbered(0, total, width), width, makes, madeRows));
  EXPECT_EQ(number(rows[total - 1]), static_cast<long long>(total - 1));
  EXPECT_EQ(*madeRows, 104u) << "the last row made more than its part";
  EXPECT_EQ(number(rows[300]), 300);  // the third part
  EXPECT_EQ(*madeRows, 104u + 128u);
  EXPECT_EQ(number(rows[256]), 256);  // the same part
  EXPECT_EQ(*makes, 2);

  const auto expected = numbered(0, total, width);
  for (std::size_t i = total; i-- > 0;) ASSERT_EQ(rows[i], RowView(expected[i])) << "row " << i;
  EXPECT_EQ(rows.toVector(), expected);
  EXPECT_EQ(*makes, 8) << "a part was made twice";
  EXPECT_EQ(*madeRows, total);
  rows.release();
  background::waitForReleases();
}

// Rows copied out of a batch kept as sent (an export of the held rows, a copy of all of
// them) are made for the copy alone, and the store stays as it was sent; a part whose row
// was read is copied from its cells.
TEST(ResultRowsTest, CopyingKeptRowsOutLeavesThemAsSent) {
  constexpr std::size_t width = 3;
  constexpr std::size_t total = 1000;  // seven parts of 128 rows and one of 104
  auto makes = std::make_shared<int>(0);
  auto madeRows = std::make_shared<std::size_t>(0);
  ResultRows rows(kSmallChunkBytes);
  rows.append(numbered(0, 10, width));  // values first, then the kept batch
  rows.appendEncoded(unmade(numbered(10, total, width), width, makes, madeRows));
  EXPECT_EQ(number(rows[10 + 300]), 10 + 300);  // its third part, made and kept
  EXPECT_EQ(*madeRows, 128u);
  const auto expected = numbered(0, 10 + total, width);
  EXPECT_EQ(rows.copy(0, 10 + total), expected);
  EXPECT_EQ(*madeRows, total) << "the part made before was made again";
  // Rows 250 to 699 of the batch: 6 of the second part, the third as kept, 256 of the
  // fourth and fifth, 60 of the sixth.
  EXPECT_EQ(rows.copy(10 + 250, 10 + 700),
            std::vector<Row>(expected.begin() + 10 + 250, expected.begin() + 10 + 700));
  EXPECT_EQ(*madeRows, total + 322);
  EXPECT_EQ(number(rows[10]), 10);  // the first part was not kept by the copies: made now
  EXPECT_EQ(*madeRows, total + 322 + 128);
  rows.release();
  background::waitForReleases();
}

// A batch whose cells the driver made in one block is kept in that very block, unread: the
// store's thread never reads (nor the driver writes again) the cells a batch crossed with.
// Rows the row limit cut off (keepFirst) go with the batch; the rest read back whole.
TEST(ResultRowsTest, ABatchOfMadeCellsIsKeptInItsOwnBlock) {
  constexpr std::size_t width = 3;
  auto madeBlock = [](const std::vector<Row>& source) {
    auto* cells = static_cast<OrvelValue*>(std::malloc(source.size() * width * sizeof(OrvelValue)));
    for (std::size_t r = 0; r < source.size(); ++r)
      std::uninitialized_copy(source[r].begin(), source[r].end(), cells + r * width);
    return cells;
  };
  const auto expected = numbered(0, 300, width);
  ResultRows rows(kSmallChunkBytes);
  OrvelValue* first = madeBlock(numbered(0, 100, width));
  rows.appendEncoded(EncodedRows::ofCells(first, 100, width));
  OrvelValue* second = madeBlock(numbered(100, 250, width));
  EncodedRows cut = EncodedRows::ofCells(second, 250, width);
  cut.keepFirst(200);  // rows 300 to 349 are cut off
  rows.appendEncoded(std::move(cut));
  ASSERT_EQ(rows.size(), 300u);
  EXPECT_EQ(rows[0].data(), first);
  EXPECT_EQ(rows[100].data(), second);
  EXPECT_EQ(rows[299].data(), second + 199 * width);
  EXPECT_EQ(rows.copy(0, 300), expected);
  // Rows appended as values after them are kept too, in a block of their own.
  rows.append(numbered(300, 5, width));
  EXPECT_EQ(rows.copy(298, 305), std::vector<Row>(numbered(298, 7, width)));
  // Copied out of the block, as a consumer that does not keep rows has them.
  std::vector<Row> made(4, Row(width));
  EncodedRows::ofCells(madeBlock(numbered(7, 4, width)), 4, width).makeInto(RowCells(made));
  EXPECT_EQ(made, numbered(7, 4, width));
  rows.release();
  background::waitForReleases();
}

// Rows picked one by one or in runs, in any order, are copied as copy() copies them: made
// for the copy alone, so a copy of many selected rows leaves them as sent.
TEST(ResultRowsTest, CopyingPickedRowsLeavesThemAsSent) {
  constexpr std::size_t width = 3;
  constexpr std::size_t total = 1000;
  auto madeRows = std::make_shared<std::size_t>(0);
  ResultRows rows(kSmallChunkBytes);
  rows.append(numbered(0, 10, width));
  rows.appendEncoded(unmade(numbered(10, total, width), width, std::make_shared<int>(0), madeRows));
  const auto expected = numbered(0, 10 + total, width);
  std::vector<std::size_t> picked = {5, 6, 7, 8, 9, 10, 11, 700, 12, 13, 400, 10 + total, 401, 1};
  std::vector<Row> want;
  for (std::size_t i : picked)
    if (i < 10 + total) want.push_back(expected[i]);
  EXPECT_EQ(rows.copyRows(picked), want);
  EXPECT_EQ(*madeRows, 7u) << "rows other than those picked were made";
  EXPECT_EQ(number(rows[400]), 400);
  EXPECT_EQ(*madeRows, 7u + 128) << "a copied row was kept made";
  rows.release();
  background::waitForReleases();
}

// Long texts made from a batch kept as sent read back whole, and values copied out, one or
// a slice of rows, outlive the rows.
TEST(ResultRowsTest, LongTextsOfKeptBatchesReadBackAndOutliveTheRows) {
  // 23 to 62 bytes: each past what a value holds inline.
  auto text = [](std::size_t row) { return std::string(23 + row % 40, static_cast<char>('a' + row % 26)); };
  constexpr std::size_t total = 300;
  ResultRows rows(kSmallChunkBytes);
  rows.appendEncoded(EncodedRows(total, 2, [text](std::size_t first, std::size_t count, const RowCells& cells) {
    for (std::size_t r = 0; r < count; ++r) {
      cells(r)[0] = OrvelValue::fromInt(static_cast<std::int64_t>(first + r));
      cells(r)[1] = OrvelValue::text(text(first + r));
    }
  }));
  for (std::size_t i = total; i-- > 0;) ASSERT_EQ(rows[i][1].textValue(), text(i)) << "row " << i;
  const OrvelValue kept = rows[total - 1][1];
  const auto copied = rows.copy(100, 200);
  rows.release();
  background::waitForReleases();
  EXPECT_EQ(kept.textValue(), text(total - 1));
  ASSERT_EQ(copied.size(), 100u);
  for (std::size_t i = 0; i < copied.size(); ++i) EXPECT_EQ(copied[i][1].textValue(), text(100 + i));
}

// A store holds the cells of the parts of kept batches read last only: a part read after
// its cells went is made again, the same, from the rows as sent; a part read again and
// again stays made however many others are read meanwhile, and a row read last stays good
// while rows of fewer than kFewestPartsMade other parts are read.
TEST(ResultRowsTest, KeptRowsHoldTheCellsOfThePartsReadLastOnly) {
  constexpr std::size_t width = 3;
  constexpr std::size_t part = 128;
  constexpr std::size_t parts = ResultRows::kFewestPartsMade + 8;
  constexpr std::size_t total = parts * part;
  auto makes = std::make_shared<int>(0);
  auto madeRows = std::make_shared<std::size_t>(0);
  ResultRows rows(kSmallChunkBytes, 0);  // no more parts made than the fewest
  // Two batches, so that parts of both are let go and made again.
  rows.appendEncoded(unmade(numbered(0, total / 2, width), width, makes, madeRows));
  rows.appendEncoded(unmade(numbered(total / 2, total / 2, width), width, makes, madeRows));
  const auto expected = numbered(0, total, width);

  const RowView first = rows[0];
  for (std::size_t p = 1; p < ResultRows::kFewestPartsMade; ++p) ASSERT_EQ(rows[p * part], RowView(expected[p * part]));
  EXPECT_EQ(first, RowView(expected[0])) << "a row read last went before kFewestPartsMade parts were read";
  EXPECT_EQ(*makes, static_cast<int>(ResultRows::kFewestPartsMade));

  // Every row in turn, the first part read between the others' parts: it stays made, and
  // each of the others is made once.
  *makes = 0;
  for (std::size_t i = 0; i < total; ++i) {
    ASSERT_EQ(rows[i], RowView(expected[i])) << "row " << i;
    ASSERT_EQ(number(rows[5]), 5);
  }
  EXPECT_EQ(*makes, static_cast<int>(parts - ResultRows::kFewestPartsMade));
  // The parts read longest ago went: read again, from the last row back, they are made
  // again, the same, and so is the first part, which the reads of the others outlasted.
  *makes = 0;
  for (std::size_t i = total; i-- > 0;) ASSERT_EQ(rows[i], RowView(expected[i])) << "row " << i;
  EXPECT_EQ(*makes, static_cast<int>(parts - ResultRows::kFewestPartsMade + 1));
  EXPECT_EQ(rows.toVector(), expected);
  rows.release();
  background::waitForReleases();
}

// A store that starts with a kept batch, takes a short batch of values after it, and one
// of another width than its own, which is made at once and fitted as values are.
TEST(ResultRowsTest, KeptBatchesOfOtherShapesReadAsRowsOfValuesDo) {
  auto makes = std::make_shared<int>(0);
  ResultRows rows(kSmallChunkBytes);
  rows.appendEncoded(unmade(numbered(0, 3, 2), 2, makes));
  EXPECT_EQ(rows.width(), 2u);
  rows.append({Row{OrvelValue::fromInt(3)}});
  rows.appendEncoded(unmade({Row{OrvelValue::fromInt(4), OrvelValue::text("d"), OrvelValue::text("no column")}}, 3,
                            makes));
  EXPECT_EQ(*makes, 1) << "a batch of another width is made as it comes";
  rows.appendEncoded(unmade({}, 2, makes));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1], RowView(numbered(1, 1, 2)[0]));
  EXPECT_EQ(rows[3].toRow(), (Row{OrvelValue::fromInt(3), OrvelValue::null()}));
  EXPECT_EQ(rows[4].toRow(), (Row{OrvelValue::fromInt(4), OrvelValue::text("d")}));
  EXPECT_THROW(rows.at(5), std::out_of_range);

  ResultRows moved = std::move(rows);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(moved[2], RowView(numbered(2, 1, 2)[0]));
  moved.release();
  moved.appendEncoded(unmade(numbered(7, 2, 4), 4, makes));
  EXPECT_EQ(moved.width(), 4u);
  EXPECT_EQ(moved[1], RowView(numbered(8, 1, 4)[0]));
  background::waitForReleases();
}
