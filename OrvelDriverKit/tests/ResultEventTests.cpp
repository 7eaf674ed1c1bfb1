#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OrvelDriverKit/ResultEvent.h"
#include "OrvelDriverKit/SpentRows.h"
#include "OrvelDriverKit/testing/UnmadeRows.h"

namespace orvel {
namespace {

using orvel::testing::unmade;

// Rows numbered from 0, `width` cells each, the last one a text too long to be held inline.
std::vector<Row> numbered(std::size_t count, std::size_t width) {
  std::vector<Row> rows(count);
  for (std::size_t r = 0; r < count; ++r) {
    for (std::size_t c = 0; c + 1 < width; ++c) rows[r].push_back(OrvelValue::fromInt(static_cast<long long>(r * 10 + c)));
    if (width > 0) rows[r].push_back(OrvelValue::text("row " + std::to_string(r) + ", a text held out of line"));
  }
  return rows;
}

// A batch of rows as the engine sent them counts and cuts its rows unmade, and makes
// them, once, when the event is asked for them.
TEST(ResultEventTest, AnEncodedBatchIsMadeIntoRowsWhenTheyAreAskedFor) {
  auto makes = std::make_shared<int>(0);
  auto event = ResultEvent::rows(unmade(numbered(6, 3), 3, makes));
  EXPECT_EQ(event.kind(), ResultEvent::Kind::rows);
  EXPECT_TRUE(event.isEncoded());
  EXPECT_EQ(event.rowCount(), 6u);
  event.keepFirstRows(8);
  event.keepFirstRows(4);
  EXPECT_EQ(event.rowCount(), 4u);
  EXPECT_EQ(*makes, 0);
  EXPECT_FALSE(event.rowsMadeHere());

  const ResultEvent& seen = event;
  EXPECT_EQ(seen.rowBatch(), numbered(4, 3));
  EXPECT_EQ(*makes, 1);
  EXPECT_FALSE(event.isEncoded());
  EXPECT_TRUE(event.rowsMadeHere());
  EXPECT_EQ(event.rowBatch().size(), 4u);
  EXPECT_EQ(*makes, 1);
  event.keepFirstRows(1);
  EXPECT_EQ(event.rowBatch(), numbered(1, 3));

  auto values = ResultEvent::rows(numbered(2, 2));
  EXPECT_FALSE(values.isEncoded());
  EXPECT_EQ(values.rowCount(), 2u);
  EXPECT_FALSE(values.rowsMadeHere());
  auto empty = ResultEvent::rows(unmade(numbered(3, 0), 0, makes));
  EXPECT_EQ(empty.rowBatch(), std::vector<Row>(3));
}

// Rows made on a thread with a pool are filled into the vectors that pool took back, and
// given back to it rather than to the producer.
TEST(ResultEventTest, RowsMadeHereUseAndRefillThisThreadsPool) {
  struct NoProducer {
    bool handBack(std::function<void()>&) {
      ++handedBack;
      return false;
    }
    int handedBack = 0;
  } stream;
  SpentRowPool pool;
  auto makes = std::make_shared<int>(0);
  auto first = ResultEvent::rows(unmade(numbered(3, 4), 4, makes));
  const OrvelValue* storage = first.rowBatch()[1].data();
  giveBackRows(first, stream);
  EXPECT_EQ(stream.handedBack, 0);
  auto second = ResultEvent::rows(unmade(numbered(3, 4), 4, makes));
  EXPECT_EQ(second.rowBatch()[1].data(), storage);
  EXPECT_EQ(second.rowBatch(), numbered(3, 4));

  auto values = ResultEvent::rows(numbered(2, 2));
  giveBackRows(values, stream);
  EXPECT_EQ(stream.handedBack, 1);
}

}  // namespace
}  // namespace orvel
