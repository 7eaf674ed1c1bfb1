// Recommendation feedback and dismissed insights.
#include <gtest/gtest.h>

#include "OrvelStore/OrvelStore.h"
#include "TestSupport.h"

namespace orvel {
namespace {

using test::dateAt;

// Checks that feedback on insights is kept as a history and that the hidden insights are derived
// from it. Actions convert from text by exact match, and the record holds them as text. The store
// test logs feedback for two profiles, then reads both the dismissed set and the history of one
// insight, each limited to the profile asked for.
TEST(RecommendationFeedback, ActionsConvertByExactText) {
  EXPECT_EQ(fromRawValue<RecommendationAction>("dismissed"), RecommendationAction::dismissed);
  EXPECT_EQ(fromRawValue<RecommendationAction>("Dismissed"), std::nullopt);
  EXPECT_EQ(allCases<RecommendationAction>(),
            (std::array{RecommendationAction::applied, RecommendationAction::dismissed, RecommendationAction::ignored}));
  EXPECT_EQ(RecommendationFeedbackRecord(Uuid::random(), Uuid::random(), "i", RecommendationAction::ignored, dateAt(0)).action,
            "ignored");
}

TEST(RecommendationFeedback, OneDismissalOfTheProfileHidesAnInsightForGood) {
  OrvelStore store(":memory:");
  auto p = Uuid::random(), other = Uuid::random();
  EXPECT_TRUE(store.dismissedInsightIDs(p).empty());
  // Gives each entry a fresh id and returns it, so that it can be compared and saved again later.
  auto record = [&](const Uuid& profile, const std::string& insight, RecommendationAction action, std::int64_t ms) {
    RecommendationFeedbackRecord r(Uuid::random(), profile, insight, action, dateAt(ms));
    store.recordRecommendationFeedback(r);
    return r;
  };
  auto dismissed = record(p, "idx", RecommendationAction::dismissed, 1);
  auto applied = record(p, "idx", RecommendationAction::applied, 2);  // later "applied" does not bring it back
  record(p, "idx", RecommendationAction::dismissed, 3);
  record(p, "only-applied", RecommendationAction::applied, 4);
  record(p, "only-ignored", RecommendationAction::ignored, 5);
  record(other, "elsewhere", RecommendationAction::dismissed, 6);
  // The two dismissals of "idx" collapse into one entry.
  EXPECT_EQ(store.dismissedInsightIDs(p), std::set<std::string>{"idx"});
  auto history = store.recommendationFeedback(p, "idx");
  ASSERT_EQ(history.size(), 3u);
  // Newest first: the times run 3, 2, 1, so index 1 is the applied entry.
  EXPECT_EQ(history[1], applied);
  EXPECT_EQ(history[2], dismissed);
  EXPECT_TRUE(store.recommendationFeedback(p, "elsewhere").empty());
  // Entries are insert-only: a repeated id throws instead of updating the row.
  EXPECT_THROW(store.recordRecommendationFeedback(dismissed), StoreError);
}

}  // namespace
}  // namespace orvel
