// The share arithmetic of resizable splits.
#include <gtest/gtest.h>

#include "OrvelUI/Models/Editor/EditorSplitMath.h"

namespace orvel {
namespace {

using Shares = std::vector<double>;

void expectShares(const Shares& actual, const Shares& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << i;
}

TEST(SplitMathTest, NormalizesOrFallsBackToEqualShares) {
  struct Case {
    Shares shares;
    int count;
    Shares expected;
  };
  std::vector<Case> cases{
      {{}, 0, {}},
      {{}, 2, {0.5, 0.5}},
      {{1, 3}, 2, {0.25, 0.75}},
      {{0.2, 0.2, 0.6}, 2, {0.5, 0.5}},
      {{0.0005, 0.0004}, 2, {0.5, 0.5}},
      {{-0.1, 1.1}, 2, {0.5, 0.5}},
  };
  for (const auto& c : cases) expectShares(SplitMath::normalized(c.shares, c.count), c.expected);
}

TEST(SplitMathTest, DoubleClickTogglesBetweenTheMinimumAndAnEqualSplit) {
  expectShares(SplitMath::collapsed({0.6, 0.4}, 0, 0.2), {0.2, 0.8});
  expectShares(SplitMath::collapsed({0.2, 0.8}, 0, 0.2), {0.5, 0.5});
  expectShares(SplitMath::collapsed({0.5, 0.5}, 1, 0.2), {0.5, 0.5});  // no pane after it
  expectShares(SplitMath::collapsed({0.1, 0.1, 0.8}, 0, 0.3), {0.1, 0.1, 0.8});  // lo is half the pair
}

TEST(SplitMathTest, ADragMovesOnlyTheTwoNeighboursWithinTheirMinimum) {
  expectShares(SplitMath::dragged({0.3, 0.3, 0.4}, 0, 60, 600, 0.1), {0.4, 0.2, 0.4});
  expectShares(SplitMath::dragged({0.3, 0.3, 0.4}, 0, 1000, 600, 0.1), {0.5, 0.1, 0.4});
  expectShares(SplitMath::dragged({0.1, 0.1, 0.8}, 0, 50, 600, 0.3), {0.1, 0.1, 0.8});
  EXPECT_DOUBLE_EQ(SplitMath::minFraction(320, 300), 0.9);
  EXPECT_DOUBLE_EQ(SplitMath::available(10, 3, 6), 1);
  EXPECT_DOUBLE_EQ(SplitMath::available(600, 1, 6), 600);
}

}  // namespace
}  // namespace orvel
