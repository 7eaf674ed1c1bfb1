#pragma once
// The daily review: counts of the current findings by severity and the titles of the
// first five, kept per profile at most about once a day (every 20 hours by default).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrvelGraph/Insight.h"

namespace orvel {

struct DailyReviewSummary {
  int criticalCount = 0;
  int warningCount = 0;
  int infoCount = 0;
  std::vector<std::string> topInsightTitles;

  bool operator==(const DailyReviewSummary&) const = default;
};

// Keys are the field names, all required on decoding (which throws nlohmann::json::exception).
void to_json(nlohmann::json& j, const DailyReviewSummary& summary);
void from_json(const nlohmann::json& j, DailyReviewSummary& summary);

struct DailyReviewBuilder {
  DailyReviewBuilder() = delete;

  static constexpr std::chrono::seconds defaultMinimumInterval{72000};
  static constexpr std::size_t topTitleCount = 5;

  // Due without a last review, or when at least `minimumInterval` has passed since it
  // (a last review in the future is not due).
  static bool isDue(const std::optional<std::chrono::system_clock::time_point>& lastGeneratedAt,
                    std::chrono::system_clock::time_point now,
                    std::chrono::system_clock::duration minimumInterval = defaultMinimumInterval);
  // Counts by severity and the titles of the first five findings as given.
  static DailyReviewSummary summarize(const std::vector<Insight>& findings);
  // Compact JSON; "{}" when it cannot be written.
  static std::string encode(const DailyReviewSummary& summary);
  // None for anything that is not a whole summary.
  static std::optional<DailyReviewSummary> decode(std::string_view text);
};

}  // namespace orvel
