#pragma once
// The full-scan rule: one warning per table that recent plans read without an index,
// with how many queries did so and the first of them as an example.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "OrvelGraph/Insight.h"
#include "OrvelGraph/QueryPlan.h"
#include "OrvelGraph/SchemaGraph.h"

namespace orvel {

struct QueryPlanAnalyzer {
  QueryPlanAnalyzer() = delete;

  static constexpr std::size_t exampleLength = 120;

  // By table name in code-point order; a query counts once per table. A query that
  // neither filters, joins, orders nor groups (SELECT count(*) FROM t) counts for none: it
  // reads every row whatever the indexes. With the schema graph, a query whose every filtered column of the table already leads an index (or is
  // its one-column primary key) counts for none: an index would not change that plan,
  // which a planner chooses for a small table.
  static std::vector<Insight> analyze(const std::vector<AnalyzedQuery>& queries, const SchemaGraph* graph = nullptr);

  // Whether the statement filters (WHERE), joins, orders or groups its rows: what an
  // index can serve. Keywords inside strings, quoted names and comments do not count.
  static bool mayUseAnIndex(std::string_view sql);

  // The columns the statement compares in its WHERE clause, lower case, unqualified.
  static std::set<std::string> filteredColumns(std::string_view sql);

  // The text on one line (line breaks joined by single spaces), trimmed of spaces and
  // tabs, cut after `limit` characters with "…" appended.
  static std::string excerpt(std::string_view sql, std::size_t limit);
};

}  // namespace orvel
