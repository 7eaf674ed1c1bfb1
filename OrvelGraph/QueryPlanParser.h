#pragma once
// Reads the rows of an EXPLAIN into a QueryPlan for the engines whose plan output it
// knows: PostgreSQL (text plan, column "QUERY PLAN"), MySQL (tabular EXPLAIN: "table",
// "type", "rows") and SQLite (EXPLAIN QUERY PLAN, column "detail"). Rows are maps from
// column name to display text, NULL cells left out. Pure.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelGraph/QueryPlan.h"
#include "OrvelGraph/StatementRows.h"

namespace orvel {

struct QueryPlanParser {
  QueryPlanParser() = delete;

  // Any other engine gives a plan without scans.
  static QueryPlan parse(const std::vector<TextRow>& rows, DriverID dialect);

  // The word after the last " on " of a plan line, without a schema prefix.
  static std::optional<std::string> tableAfterOn(std::string_view line);
  // The table of a SQLite SCAN or SEARCH detail: the word after the verb (and after
  // "TABLE"), unless it is "USING".
  static std::optional<std::string> sqliteTable(std::string_view detail);

 private:
  static QueryPlan parsePostgres(const std::vector<TextRow>& rows);
  static QueryPlan parseMySQL(const std::vector<TextRow>& rows);
  static QueryPlan parseSQLite(const std::vector<TextRow>& rows);
};

}  // namespace orvel
