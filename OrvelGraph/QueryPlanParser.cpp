/*
 * Picks a reader by engine and reduces each plan row to a table, an index flag and, where one is
 * read, a row estimate. PostgreSQL rows are first rebuilt into a tree and flattened again, which
 * strips the markers from nested lines; MySQL and SQLite rows are read one by one. Rows that name
 * no table are skipped rather than reported as errors, so a plan may come back with no scans. A
 * full scan is simply a scan whose index flag is false.
 */
#include "OrvelGraph/QueryPlanParser.h"

#include <charconv>

#include "OrvelCore/ExplainTreeParser.h"
#include "OrvelGraph/GraphText.h"

namespace orvel {

namespace {

constexpr const char* kPostgresPlanColumn = "QUERY PLAN";

// The pointer leads into the row and is valid only as long as the row is. Null means that the
// column is absent, which is also how a NULL cell shows.
const std::string* cell(const TextRow& row, const char* name) {
  auto it = row.find(name);
  return it == row.end() ? nullptr : &it->second;
}

// The views point into the caller's text, which must outlive them. Runs of spaces give no empty
// words: "SCAN  t" yields "SCAN" and "t".
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> found;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t space = text.find(' ', start);
    if (space == std::string_view::npos) space = text.size();
    if (space > start) found.push_back(text.substr(start, space - start));
    start = space + 1;
  }
  return found;
}

// The digits right after the first "rows=", as a 64-bit count.
std::optional<std::int64_t> estimatedRows(std::string_view line) {
  // From "(cost=0.00..35.50 rows=2550 width=4)" this takes 2550. A number too large for 64 bits
  // makes from_chars report an error and gives none.
  auto at = line.find("rows=");
  if (at == std::string_view::npos) return std::nullopt;
  auto digits = line.substr(at + 5);
  std::size_t length = 0;
  while (length < digits.size() && digits[length] >= '0' && digits[length] <= '9') ++length;
  if (length == 0) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + length, value);
  if (error != std::errc() || end != digits.data() + length) return std::nullopt;
  return value;
}

// Puts each node before its children, so the flattened list follows the plan from top to bottom.
void collectTexts(const std::vector<PlanNode>& nodes, std::vector<std::string>& into) {
  for (const auto& node : nodes) {
    into.push_back(node.text);
    collectTexts(node.children, into);
  }
}

// The plan's lines in order, child lines without their "->" marker (the plan tree parser
// takes it off), so a scan under a join or an aggregate reads like a top-level one.
std::vector<std::string> postgresPlanLines(const std::vector<TextRow>& rows) {
  std::vector<Row> planRows;
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    if (const std::string* text = cell(row, kPostgresPlanColumn)) {
      planRows.push_back({OrvelValue::text(*text)});
      // The raw lines are the fallback for when the tree parser returns nothing; otherwise they
      // are replaced below.
      lines.push_back(*text);
    }
  }
  if (auto tree = ExplainTreeParser::parseIndented({ColumnMeta{kPostgresPlanColumn, ""}}, planRows)) {
    lines.clear();
    collectTexts(*tree, lines);
  }
  return lines;
}

}  // namespace

std::vector<QueryPlan::Scan> QueryPlan::fullScans() const {
  std::vector<Scan> full;
  for (const auto& scan : scans)
    if (!scan.usesIndex) full.push_back(scan);
  return full;
}

QueryPlan QueryPlanParser::parse(const std::vector<TextRow>& rows, DriverID dialect) {
  switch (dialect) {
    case DriverID::postgres: return parsePostgres(rows);
    case DriverID::mysql: return parseMySQL(rows);
    case DriverID::sqlite: return parseSQLite(rows);
    default: return {};
  }
}

std::optional<std::string> QueryPlanParser::tableAfterOn(std::string_view line) {
  // The last " on " is taken, as an index may be named earlier in the line: "Index Scan using
  // users_pkey on public.users u" leads to "public.users", of which the loop below keeps "users".
  auto at = line.rfind(" on ");
  if (at == std::string_view::npos) return std::nullopt;
  auto following = words(line.substr(at + 4));
  if (following.empty()) return std::nullopt;
  std::string_view word = following.front();
  std::string_view last;
  std::size_t start = 0;
  while (start <= word.size()) {
    std::size_t dot = word.find('.', start);
    if (dot == std::string_view::npos) dot = word.size();
    if (dot > start) last = word.substr(start, dot - start);
    start = dot + 1;
  }
  // A word made only of dots has no parts and is returned whole.
  if (last.empty()) last = word;
  if (last.empty()) return std::nullopt;
  return std::string(last);
}

std::optional<std::string> QueryPlanParser::sqliteTable(std::string_view detail) {
  auto parts = words(detail);
  // Word 0 is the verb, so "SCAN TABLE users" and "SCAN users" both give "users".
  std::size_t at = 1;
  if (at < parts.size() && parts[at] == "TABLE") ++at;
  if (at >= parts.size() || parts[at] == "USING") return std::nullopt;
  return std::string(parts[at]);
}

QueryPlan QueryPlanParser::parsePostgres(const std::vector<TextRow>& rows) {
  QueryPlan plan;
  for (const auto& raw : postgresPlanLines(rows)) {
    const std::string line = graphtext::trimSpacesAndTabs(raw);
    const bool sequential = line.starts_with("Seq Scan on ") || line.starts_with("Parallel Seq Scan on ");
    // A bitmap index scan names the index; the bitmap heap scan above it names the table
    // that the index serves.
    if (line.find("Bitmap Index Scan") != std::string::npos) continue;
    // "Bitmap Index Scan" contains "Index Scan", so the skip above has to come before this test;
    // otherwise the index would be listed as a table. The substring also matches variants such as
    // "Index Scan Backward".
    const bool scan = sequential || line.find("Index Scan") != std::string::npos ||
                      line.find("Index Only Scan") != std::string::npos ||
                      line.find("Bitmap Heap Scan") != std::string::npos;
    if (!scan) continue;
    auto table = tableAfterOn(line);
    if (!table) continue;
    plan.scans.push_back({std::move(*table), !sequential, estimatedRows(line)});
  }
  return plan;
}

QueryPlan QueryPlanParser::parseMySQL(const std::vector<TextRow>& rows) {
  QueryPlan plan;
  for (const auto& row : rows) {
    const std::string* table = cell(row, "table");
    if (!table || table->empty()) continue;
    const std::string* type = cell(row, "type");
    // MySQL reports a full table scan as type ALL. Other types, "index" included, and a row
    // without a type count as index reads, so they raise no finding.
    const bool usesIndex = !type || graphtext::lowercased(*type) != "all";
    const std::string* estimate = cell(row, "rows");
    std::optional<std::int64_t> estimated;
    // An estimate that does not parse is left out, but the scan is still recorded.
    if (estimate)
      if (auto parsed = graphtext::parseInteger(*estimate)) estimated = *parsed;
    plan.scans.push_back({*table, usesIndex, estimated});
  }
  return plan;
}

QueryPlan QueryPlanParser::parseSQLite(const std::vector<TextRow>& rows) {
  QueryPlan plan;
  for (const auto& row : rows) {
    const std::string* detail = cell(row, "detail");
    if (!detail) continue;
    // Only SEARCH counts as using an index. A "SCAN t USING COVERING INDEX i" still walks every
    // entry and is recorded as a full scan.
    const bool search = detail->starts_with("SEARCH ");
    if (!search && !detail->starts_with("SCAN ")) continue;
    // A select without FROM reads no table.
    if (*detail == "SCAN CONSTANT ROW") continue;
    auto table = sqliteTable(*detail);
    if (!table) continue;
    plan.scans.push_back({std::move(*table), search, std::nullopt});
  }
  return plan;
}

}  // namespace orvel
