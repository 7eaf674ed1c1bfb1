/*
 * Condenses findings into a summary, tells whether a new one is due, and carries summaries to and
 * from JSON text. encode and decode work through to_json and from_json and keep JSON errors from
 * the caller: one falls back to an empty object, the other to none.
 */
#include "OrvelGraph/DailyReview.h"

namespace orvel {

void to_json(nlohmann::json& j, const DailyReviewSummary& summary) {
  j = nlohmann::json{{"criticalCount", summary.criticalCount},
                     {"warningCount", summary.warningCount},
                     {"infoCount", summary.infoCount},
                     {"topInsightTitles", summary.topInsightTitles}};
}

void from_json(const nlohmann::json& j, DailyReviewSummary& summary) {
  // Filled apart from the target, so that a missing key or a wrong type leaves summary as it was.
  DailyReviewSummary decoded;
  j.at("criticalCount").get_to(decoded.criticalCount);
  j.at("warningCount").get_to(decoded.warningCount);
  j.at("infoCount").get_to(decoded.infoCount);
  j.at("topInsightTitles").get_to(decoded.topInsightTitles);
  summary = std::move(decoded);
}

bool DailyReviewBuilder::isDue(const std::optional<std::chrono::system_clock::time_point>& lastGeneratedAt,
                               std::chrono::system_clock::time_point now,
                               std::chrono::system_clock::duration minimumInterval) {
  if (!lastGeneratedAt) return true;
  // The limit itself counts: with the default of 72000 seconds a review is due at exactly 20
  // hours.
  return now - *lastGeneratedAt >= minimumInterval;
}

DailyReviewSummary DailyReviewBuilder::summarize(const std::vector<Insight>& findings) {
  DailyReviewSummary summary;
  for (const auto& finding : findings) {
    switch (finding.severity) {
      case Insight::Severity::critical: ++summary.criticalCount; break;
      case Insight::Severity::warning: ++summary.warningCount; break;
      case Insight::Severity::info: ++summary.infoCount; break;
    }
    // Takes titles in the given order whatever their severity, while the counts above go on past
    // the limit.
    if (summary.topInsightTitles.size() < topTitleCount) summary.topInsightTitles.push_back(finding.title);
  }
  return summary;
}

std::string DailyReviewBuilder::encode(const DailyReviewSummary& summary) {
  try {
    return nlohmann::json(summary).dump();
  } catch (const nlohmann::json::exception&) {
    return "{}";  // a title that is not UTF-8
  }
}

// The "{}" that encode falls back to comes back as none, because the first required key is
// missing.
std::optional<DailyReviewSummary> DailyReviewBuilder::decode(std::string_view text) {
  try {
    return nlohmann::json::parse(text).get<DailyReviewSummary>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace orvel
