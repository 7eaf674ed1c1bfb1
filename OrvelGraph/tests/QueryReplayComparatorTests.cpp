// Two timed runs of a query compared.
#include <gtest/gtest.h>

#include "OrvelGraph/QueryReplayComparator.h"
#include "TestGraphs.h"

namespace orvel {
namespace {

// Each call draws new random ids, so two runs with equal durations are still different records,
// and the equality checks below can tell which one ended up where.
QueryReplaySnapshotRecord run(double durationMS, std::int64_t at = 0) {
  return {Uuid::random(), Uuid::random(), QueryReplayRecord::hash("SELECT 1"), "SELECT 1", test::dateAt(at),
          durationMS, std::nullopt};
}

TEST(QueryReplayComparator, ComparesDurations) {
  // The percentage is relative to the earlier run: 200 to 150 is -50 ms, or -25 percent. An
  // earlier duration of zero, also as -0.0, would mean dividing by zero, so the percentage is
  // empty while the difference is still given. Equal durations are no improvement.
  struct Case {
    double earlier;
    double later;
    double delta;
    std::optional<double> percent;
    bool improved;
  } cases[] = {
      {200, 150, -50, -25, true},
      {100, 130, 30, 30, false},
      {80, 80, 0, 0, false},
      {0, 5, 5, std::nullopt, false},
      {-0.0, 5, 5, std::nullopt, false},
      {3, 4, 1, 100.0 / 3, false},
  };
  for (const auto& c : cases) {
    auto earlier = run(c.earlier);
    auto later = run(c.later, 1000);
    auto comparison = QueryReplayComparator::compare(earlier, later);
    EXPECT_EQ(comparison.earlier, earlier);
    EXPECT_EQ(comparison.later, later);
    EXPECT_DOUBLE_EQ(comparison.deltaMS, c.delta) << c.earlier << " to " << c.later;
    // Ends the test on a mismatch, so the dereference below happens only when both values exist.
    ASSERT_EQ(comparison.percentChange.has_value(), c.percent.has_value()) << c.earlier << " to " << c.later;
    if (c.percent) {
      EXPECT_DOUBLE_EQ(*comparison.percentChange, *c.percent);
    }
    EXPECT_EQ(comparison.improved(), c.improved);
  }
}

TEST(QueryReplayComparator, CompareLatestTwoTakesTheFirstTwoNewestFirst) {
  EXPECT_FALSE(QueryReplayComparator::compareLatestTwo({}));
  EXPECT_FALSE(QueryReplayComparator::compareLatestTwo({run(10)}));
  auto newest = run(90, 3000), previous = run(120, 2000), oldest = run(5, 1000);
  // The list must be newest first. The 5 ms run comes third and is ignored.
  auto comparison = QueryReplayComparator::compareLatestTwo({newest, previous, oldest});
  ASSERT_TRUE(comparison);
  // The order turns round: the second entry is the earlier run, so 120 to 90 gives -30 and counts
  // as improved.
  EXPECT_EQ(*comparison, QueryReplayComparator::compare(previous, newest));
  EXPECT_EQ(comparison->deltaMS, -30);
  EXPECT_TRUE(comparison->improved());
}

}  // namespace
}  // namespace orvel
