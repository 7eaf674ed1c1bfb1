#pragma once
// One finding of the rule-based analysis. Its id is the rule's dotted prefix followed by
// the unqualified name of the object concerned, so a rule gives the same id for the same
// object on every run and feedback can be kept under it.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrvelPlatform/RawEnum.h"

namespace orvel {

struct Insight {
  enum class Severity { info = 0, warning = 1, critical = 2 };
  enum class Category { schema, index, query };

  std::string id;
  Severity severity = Severity::info;
  Category category = Category::schema;
  std::string title;
  std::string detail;
  std::optional<std::string> targetNode;  // a graph node id
  std::optional<std::string> targetName;  // the table concerned, where known
  std::optional<std::string> suggestedSQL;

  bool operator==(const Insight&) const = default;
};

template <>
struct RawEnumCases<Insight::Category> {
  static constexpr std::array<std::pair<Insight::Category, std::string_view>, 3> table{{
      {Insight::Category::schema, "schema"},
      {Insight::Category::index, "index"},
      {Insight::Category::query, "query"},
  }};
};

// "info", "warning" or "critical".
std::string_view label(Insight::Severity severity);
// None for any integer but 0, 1 and 2.
std::optional<Insight::Severity> severityFromRawValue(long long raw);

// Critical first, then by id in ordinal order; a stable sort, so equal findings keep
// their order and duplicates stay next to each other.
void sortBySeverityThenID(std::vector<Insight>& insights);

// Severity as its integer, category as its text; optional keys are left out when absent
// and may be missing or null when read. Decoding throws nlohmann::json::exception.
void to_json(nlohmann::json& j, const Insight& insight);
void from_json(const nlohmann::json& j, Insight& insight);

}  // namespace orvel
