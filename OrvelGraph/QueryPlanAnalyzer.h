#pragma once
// The full-scan rule: one warning per table that recent plans read without an index,
// with how many queries did so and the first of them as an example.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "OrvelGraph/Insight.h"
#include "OrvelGraph/QueryPlan.h"

namespace orvel {

struct QueryPlanAnalyzer {
  QueryPlanAnalyzer() = delete;

  static constexpr std::size_t exampleLength = 120;

  // By table name in code-point order; a query counts once per table.
  static std::vector<Insight> analyze(const std::vector<AnalyzedQuery>& queries);

  // The text on one line (line breaks joined by single spaces), trimmed of spaces and
  // tabs, cut after `limit` characters with "…" appended.
  static std::string excerpt(std::string_view sql, std::size_t limit);
};

}  // namespace orvel
