/*
 * Derives what the results pane shows from the result list and its buffers, storing nothing
 * itself. isResultSet() is the base: resultSets() numbers what it accepts, and effectiveTab() and
 * summary() build on that list. Results passed in must have a buffer.
 */
#include "OrvelUI/Models/Editor/EditorTabRules.h"

#include "OrvelCore/EditingText.h"

namespace orvel {

namespace {

std::string trimmedLower(const std::string& sql) {
  auto begin = sql.find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string::npos) return "";
  auto end = sql.find_last_not_of(" \t\r\n\f\v");
  return editing::lowercased(editing::trimSpacesAndTabs(sql.substr(begin, end - begin + 1)));
}

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

bool EditorTabRules::isResultSet(const EditorResult& result) {
  // Columns decide at once, even while the statement is still running or after it failed.
  if (!result.buffer->columns().empty()) return true;
  if (result.buffer->state().kind != ResultBuffer::State::Kind::complete) return false;
  auto text = trimmedLower(result.sql);
  return startsWith(text, "select") || startsWith(text, "with") || startsWith(text, "table");
}

std::vector<ResultSetEntry> EditorTabRules::resultSets(const std::vector<EditorResult>& results) {
  std::vector<ResultSetEntry> entries;
  for (const auto& result : results) {
    // Numbers count accepted results only: an INSERT followed by two SELECTs yields 1 and 2. The
    // entries point into the caller's vector and are valid only while it stays unchanged.
    if (isResultSet(result)) entries.push_back({static_cast<int>(entries.size()) + 1, &result});
  }
  return entries;
}

ResultTabKey EditorTabRules::effectiveTab(const std::optional<ResultTabKey>& selected,
                                         const std::vector<EditorResult>& results) {
  if (selected && selected->kind != ResultTabKey::Kind::result) return *selected;
  auto sets = resultSets(results);
  // An id left from an earlier run matches no entry and falls through to the first result set.
  if (selected) {
    for (const auto& entry : sets) {
      if (entry.result->id == selected->id) return *selected;
    }
  }
  if (!sets.empty()) return ResultTabKey::result(sets.front().result->id);
  return ResultTabKey::message();
}

EditorRunSummary EditorTabRules::summary(const std::vector<EditorResult>& results) {
  EditorRunSummary s;
  s.statements = static_cast<int>(results.size());
  for (const auto& result : results) {
    if (result.buffer->state().kind == ResultBuffer::State::Kind::failed) ++s.failed;
    s.rowsReturned += static_cast<long long>(result.buffer->rowCount());
    // A result without stats adds nothing to the duration but still counts as a statement.
    if (const auto& stats = result.buffer->stats()) s.totalDuration += stats->duration;
  }
  s.resultSets = static_cast<int>(resultSets(results).size());
  return s;
}

std::optional<std::vector<PlanNode>> EditorTabRules::planTree(const EditorResult& result) {
  if (result.buffer->state().kind != ResultBuffer::State::Kind::complete) return std::nullopt;
  if (!startsWith(trimmedLower(result.sql), "explain")) return std::nullopt;
  return ExplainTreeParser::parse(result.buffer->columns(), result.buffer->rows().toVector());
}

bool EditorTabRules::canChart(const ResultBuffer& buffer) {
  // The row check also protects the front() call below, which needs at least one row.
  if (buffer.columns().size() < 2 || buffer.rowCount() == 0) return false;
  for (const auto& cell : buffer.rows().front()) {
    if (cell.numericValue()) return true;
  }
  return false;
}

bool EditorTabRules::changesSchema(const std::vector<std::string>& statements) {
  static const std::vector<std::string> words{"CREATE ", "DROP ", "ALTER ", "TRUNCATE ", "RENAME "};
  for (const auto& sql : statements) {
    std::string upper = sql;
    for (auto& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    for (const auto& word : words) {
      // The words end in a space, so a column named created_at does not match "CREATE ".
      if (upper.find(word) != std::string::npos) return true;
    }
  }
  return false;
}

double EditorTabRules::milliseconds(std::chrono::nanoseconds duration) {
  // Keeps the fraction: 1,500,000 nanoseconds give 1.5.
  return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace orvel
