// The architecture score and the daily review, with the review kept in a real store file.
#include <gtest/gtest.h>

#include "OrvelGraph/ArchitectureScore.h"
#include "OrvelGraph/DailyReview.h"
#include "OrvelStore/OrvelStore.h"
#include "TestGraphs.h"

namespace orvel {
namespace {

using nlohmann::json;
using std::chrono::seconds;
using S = Insight::Severity;
using C = Insight::Category;

Insight finding(S severity, C category, std::string title = "t") {
  // The initialisers in braces run left to right, so the id reads the title before std::move takes
  // it.
  return {"x." + title, severity, category, std::move(title), "d", std::nullopt, std::nullopt, std::nullopt};
}

std::vector<Insight> repeated(int count, S severity, C category) {
  // The copies share one id, and the score cases expect each of them to count.
  return std::vector<Insight>(static_cast<std::size_t>(count), finding(severity, category));
}

std::vector<Insight> joined(std::initializer_list<std::vector<Insight>> lists) {
  std::vector<Insight> all;
  for (const auto& list : lists) all.insert(all.end(), list.begin(), list.end());
  return all;
}

TEST(ArchitectureScore, PenalisesBySeverityPerArea) {
  struct Case {
    const char* name;
    std::vector<Insight> findings;
    // In the order overall, schema, index, performance. A warning costs 5 and an info 1, so the
    // second case takes 3 × 5 = 15 from index, 2 × 1 = 2 from schema and 17 from overall. Query
    // findings lower performance. A score stops at 0: 20 warnings reach it exactly, while 19 × 5 +
    // 4 = 99 leaves 1.
    ArchitectureScore expected;
  } cases[] = {
      {"none", {}, {100, 100, 100, 100}},
      {"three index warnings, two schema infos",
       joined({repeated(3, S::warning, C::index), repeated(2, S::info, C::schema)}),
       {83, 98, 85, 100}},
      {"seven critical queries", repeated(7, S::critical, C::query), {0, 100, 100, 0}},
      {"exactly 100", repeated(20, S::warning, C::schema), {0, 0, 100, 100}},
      {"99", joined({repeated(19, S::warning, C::index), repeated(4, S::info, C::index)}), {1, 100, 1, 100}},
  };
  for (const auto& c : cases) EXPECT_EQ(ArchitectureScoreCalculator::score(c.findings), c.expected) << c.name;
}

TEST(ArchitectureScore, JSONHasTheFourKeysAllRequired) {
  ArchitectureScore perfect;
  EXPECT_EQ(json(perfect), json::parse(R"({"overall":100,"schema":100,"index":100,"performance":100})"));
  EXPECT_EQ(json::parse(R"({"overall":1,"schema":2,"index":3,"performance":4})").get<ArchitectureScore>(),
            (ArchitectureScore{1, 2, 3, 4}));
  // A missing key throws instead of falling back to the default of 100.
  EXPECT_THROW(json::parse(R"({"overall":1,"schema":2,"index":3})").get<ArchitectureScore>(), json::exception);
}

TEST(DailyReview, IsDueWithoutAReviewOrAfterTheInterval) {
  auto now = test::dateAt(0) + seconds(1'000'000);
  // The default interval is 20 hours, 72000 s: one second short is not due, the exact interval is.
  // The last row gives now − last = −5 s, which is below even a zero interval.
  struct Case {
    std::optional<StoreDate> last;
    std::chrono::system_clock::duration interval;
    bool due;
  } cases[] = {
      {std::nullopt, DailyReviewBuilder::defaultMinimumInterval, true},
      {std::nullopt, seconds(1'000'000'000), true},
      {now - seconds(71999), DailyReviewBuilder::defaultMinimumInterval, false},
      {now - seconds(72000), DailyReviewBuilder::defaultMinimumInterval, true},
      {now - seconds(10), seconds(10), true},
      {now + seconds(5), seconds(0), false},  // a review from the future
  };
  for (const auto& c : cases) EXPECT_EQ(DailyReviewBuilder::isDue(c.last, now, c.interval), c.due);
  EXPECT_EQ(DailyReviewBuilder::defaultMinimumInterval, std::chrono::hours(20));
}

TEST(DailyReview, CountsSeveritiesAndKeepsTheFirstFiveTitles) {
  std::vector<Insight> findings{
      finding(S::info, C::schema, "a"),    finding(S::critical, C::index, "b"), finding(S::warning, C::query, "c"),
      finding(S::warning, C::schema, "d"), finding(S::critical, C::query, "e"), finding(S::info, C::index, "f"),
      finding(S::warning, C::index, "g")};
  // Critical b and e, warnings c, d and g, infos a and f give 2, 3 and 2. The titles are the first
  // five in input order, not by severity; f and g are counted but not listed.
  EXPECT_EQ(DailyReviewBuilder::summarize(findings), (DailyReviewSummary{2, 3, 2, {"a", "b", "c", "d", "e"}}));
  auto empty = DailyReviewBuilder::summarize({});
  EXPECT_EQ(empty, (DailyReviewSummary{0, 0, 0, {}}));
  EXPECT_EQ(json::parse(DailyReviewBuilder::encode(empty)),
            json::parse(R"({"criticalCount":0,"warningCount":0,"infoCount":0,"topInsightTitles":[]})"));
}

TEST(DailyReview, EncodesAndDecodesAndRejectsPartialText) {
  DailyReviewSummary summary{1, 2, 3, {"Unused index idx_a", "Table \"t\" — ü"}};
  auto text = DailyReviewBuilder::encode(summary);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(DailyReviewBuilder::decode(text), summary);
  // A missing count, a count given as text and text that is not JSON all yield nullopt, not an
  // exception.
  for (const char* bad : {"{}", "", "not json", R"({"criticalCount":0,"warningCount":0,"topInsightTitles":[]})",
                          R"({"criticalCount":"0","warningCount":0,"infoCount":0,"topInsightTitles":[]})"})
    EXPECT_EQ(DailyReviewBuilder::decode(bad), std::nullopt) << bad;
  // A lone 0xFF byte is not valid UTF-8, which JSON cannot carry, so encode falls back to {}, a
  // text that decode rejects.
  EXPECT_EQ(DailyReviewBuilder::encode({0, 0, 0, {std::string("\xff")}}), "{}");
}

TEST(DailyReview, RoundTripsThroughTheStoresReviewRecord) {
  test::TempDir dir;
  auto profile = Uuid::random();
  auto at = test::dateAt(5000);
  auto summary = DailyReviewBuilder::summarize({finding(S::warning, C::index, "Unused index idx_a")});
  {
    // The inner scope ends this store before the file is opened again, so the later read goes
    // through a new store object and not the one that wrote.
    OrvelStore store(dir.file("store.sqlite"));
    EXPECT_FALSE(store.latestDailyReview(profile));
    store.saveDailyReview({Uuid::random(), profile, at, DailyReviewBuilder::encode(summary)});
  }
  OrvelStore reopened(dir.file("store.sqlite"));
  auto stored = reopened.latestDailyReview(profile);
  ASSERT_TRUE(stored);
  EXPECT_EQ(DailyReviewBuilder::decode(stored->summaryJSON), summary);
  // Together the two checks pin the stored date: it may be neither later than the saved one nor a
  // full second earlier.
  EXPECT_FALSE(DailyReviewBuilder::isDue(stored->generatedAt, at + seconds(71999)));
  EXPECT_TRUE(DailyReviewBuilder::isDue(stored->generatedAt, at + seconds(72000)));
}

}  // namespace
}  // namespace orvel
