// Daily reviews: an append-only history per profile.
#include <gtest/gtest.h>

#include "OrvelStore/OrvelStore.h"
#include "TestSupport.h"

namespace orvel {
namespace {

using test::dateAt;

// Checks that daily reviews are added and never replaced: the latest is chosen by generated time
// within one profile, and saving a record a second time is refused.
constexpr std::int64_t kHour = 3'600'000;

TEST(DailyReviews, TheLatestIsTheGreatestGeneratedAtOfTheProfile) {
  OrvelStore store(":memory:");
  auto profile = Uuid::random(), other = Uuid::random();
  EXPECT_EQ(store.latestDailyReview(profile), std::nullopt);
  DailyReviewRecord nine{Uuid::random(), profile, dateAt(-3 * kHour), R"({"criticalCount":1})"};
  DailyReviewRecord noon{Uuid::random(), profile, dateAt(0), "{}"};
  DailyReviewRecord ten{Uuid::random(), profile, dateAt(-2 * kHour), "{}"};
  // The newest review is saved in the middle, so neither the first nor the last insertion is the
  // right answer.
  for (const auto& r : {nine, noon, ten}) store.saveDailyReview(r);
  // An hour later than noon but in another profile, so it must not win.
  store.saveDailyReview({Uuid::random(), other, dateAt(kHour), "{}"});
  EXPECT_EQ(store.latestDailyReview(profile), noon);  // "{}" is still a review
}

TEST(DailyReviews, SavingTheSameRecordTwiceFails) {
  OrvelStore store(":memory:");
  DailyReviewRecord r{Uuid::random(), Uuid::random(), dateAt(0), "{}"};
  store.saveDailyReview(r);
  try {
    store.saveDailyReview(r);
    ADD_FAILURE() << "duplicate accepted";
  } catch (const StoreError& e) {
    // 19 is SQLITE_CONSTRAINT, which an insert without a replace clause raises when its key is
    // taken.
    EXPECT_EQ(e.primaryResultCode(), 19);
  }
  EXPECT_EQ(test::queryRaw(store, "SELECT count(*) AS n FROM daily_review").at(0).get<std::int64_t>("n"), 1);
}

}  // namespace
}  // namespace orvel
