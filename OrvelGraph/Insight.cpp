/*
 * Converts findings to and from JSON and puts them in display order. Severity travels as its
 * number, which is also what the sort compares, so renumbering the enum would change both stored
 * data and order. Category travels as text through the table in the header. Reading checks both
 * before accepting them, and keys it does not know are ignored.
 */
#include "OrvelGraph/Insight.h"

#include <algorithm>

#include "OrvelGraph/GraphText.h"

namespace orvel {

namespace {

std::optional<std::string> optionalString(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  // A value that is present but not a string throws here instead of being treated as absent.
  return it->get<std::string>();
}

}  // namespace

std::string_view label(Insight::Severity severity) {
  switch (severity) {
    case Insight::Severity::info: return "info";
    case Insight::Severity::warning: return "warning";
    case Insight::Severity::critical: return "critical";
  }
  // Reached only by a value outside the enum, which gets an empty label.
  return {};
}

std::optional<Insight::Severity> severityFromRawValue(long long raw) {
  // The check has to come before the cast, which would accept any number. Its upper bound is the
  // highest enumerator and must grow with the enum.
  if (raw < 0 || raw > 2) return std::nullopt;
  return static_cast<Insight::Severity>(raw);
}

void sortBySeverityThenID(std::vector<Insight>& insights) {
  std::stable_sort(insights.begin(), insights.end(), [](const Insight& a, const Insight& b) {
    if (a.severity != b.severity) return a.severity > b.severity;
    return graphtext::ordinalLess(a.id, b.id);
  });
}

void to_json(nlohmann::json& j, const Insight& insight) {
  j = nlohmann::json{{"id", insight.id},
                     {"severity", static_cast<int>(insight.severity)},
                     {"category", std::string(rawValue(insight.category))},
                     {"title", insight.title},
                     {"detail", insight.detail}};
  // Absent values write no key at all, rather than null; the reader takes both as none.
  if (insight.targetNode) j["targetNode"] = *insight.targetNode;
  if (insight.targetName) j["targetName"] = *insight.targetName;
  if (insight.suggestedSQL) j["suggestedSQL"] = *insight.suggestedSQL;
}

void from_json(const nlohmann::json& j, Insight& insight) {
  // Decoding fills a local and assigns it last, so a throw on the way leaves the caller's finding
  // untouched.
  Insight decoded;
  j.at("id").get_to(decoded.id);
  const auto& severity = j.at("severity");
  // The type is tested first, so 1.0 or "1" is refused instead of being converted to a severity.
  auto parsedSeverity = severity.is_number_integer() ? severityFromRawValue(severity.get<long long>()) : std::nullopt;
  if (!parsedSeverity)
    throw nlohmann::json::other_error::create(501, "not a severity: " + severity.dump(), &severity);
  decoded.severity = *parsedSeverity;
  const auto& category = j.at("category");
  auto parsedCategory = category.is_string() ? fromRawValue<Insight::Category>(category.get<std::string>()) : std::nullopt;
  if (!parsedCategory)
    throw nlohmann::json::other_error::create(501, "not a category: " + category.dump(), &category);
  decoded.category = *parsedCategory;
  j.at("title").get_to(decoded.title);
  j.at("detail").get_to(decoded.detail);
  decoded.targetNode = optionalString(j, "targetNode");
  decoded.targetName = optionalString(j, "targetName");
  decoded.suggestedSQL = optionalString(j, "suggestedSQL");
  insight = std::move(decoded);
}

}  // namespace orvel
