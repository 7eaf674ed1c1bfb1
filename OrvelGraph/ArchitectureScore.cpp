/*
 * Turns a list of findings into four scores by adding up a penalty per severity and taking the sum
 * from 100. score sorts pointers to the findings into one list per area and one of them all, and
 * categoryScore rates each list by itself, so the overall score is no average of the others.
 */
#include "OrvelGraph/ArchitectureScore.h"

namespace orvel {

namespace {

long long penalty(Insight::Severity severity) {
  switch (severity) {
    case Insight::Severity::info: return 1;
    case Insight::Severity::warning: return 5;
    case Insight::Severity::critical: return 15;
  }
  return 0;
}

}  // namespace

void to_json(nlohmann::json& j, const ArchitectureScore& score) {
  j = nlohmann::json{
      {"overall", score.overall}, {"schema", score.schema}, {"index", score.index}, {"performance", score.performance}};
}

void from_json(const nlohmann::json& j, ArchitectureScore& score) {
  ArchitectureScore decoded;
  j.at("overall").get_to(decoded.overall);
  j.at("schema").get_to(decoded.schema);
  j.at("index").get_to(decoded.index);
  j.at("performance").get_to(decoded.performance);
  score = decoded;
}

int ArchitectureScoreCalculator::categoryScore(const std::vector<const Insight*>& findings) {
  long long total = 0;
  for (const Insight* finding : findings) total += penalty(finding->severity);
  // The sum is compared while still wide, so a long list ends at 0 and never below. Two critical
  // findings and a warning give 100 - 35 = 65.
  return total > 100 ? 0 : static_cast<int>(100 - total);
}

ArchitectureScore ArchitectureScoreCalculator::score(const std::vector<Insight>& findings) {
  std::vector<const Insight*> all, schema, index, query;
  for (const auto& finding : findings) {
    all.push_back(&finding);
    switch (finding.category) {
      case Insight::Category::schema: schema.push_back(&finding); break;
      case Insight::Category::index: index.push_back(&finding); break;
      case Insight::Category::query: query.push_back(&finding); break;
    }
  }
  // In the field order of ArchitectureScore. One critical schema finding and one index warning
  // give 80, 85, 95 and 100.
  return {categoryScore(all), categoryScore(schema), categoryScore(index), categoryScore(query)};
}

}  // namespace orvel
