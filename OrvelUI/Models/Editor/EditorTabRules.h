#pragma once
// The decisions of an SQL editor tab's results that depend on the document alone: which
// results are result sets and their numbers, which tab of the results pane shows, the
// totals of the summary, whether a result is a plan or can be charted, and whether a run
// held a schema change. Pure; main actor because it reads result buffers.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/ExplainTreeParser.h"
#include "OrvelUI/Models/Editor/EditorDocument.h"

namespace orvel {

// One tab of the results pane: a result set by its result's id, the message log or the summary.
struct ResultTabKey {
  enum class Kind { result, message, summary };
  Kind kind = Kind::message;
  Uuid id;  // result only

  static ResultTabKey result(Uuid id) { return {Kind::result, id}; }
  static ResultTabKey message() { return {Kind::message, {}}; }
  static ResultTabKey summary() { return {Kind::summary, {}}; }
  bool operator==(const ResultTabKey& o) const { return kind == o.kind && (kind != Kind::result || id == o.id); }
};

enum class ResultSubTab { data, info };

struct ResultSetEntry {
  int number = 0;  // 1-based among the result sets
  const EditorResult* result = nullptr;
};

struct EditorRunSummary {
  int statements = 0;
  int failed = 0;
  int resultSets = 0;
  long long rowsReturned = 0;
  std::chrono::nanoseconds totalDuration{0};
};

class EditorTabRules {
 public:
  EditorTabRules() = delete;

  // Columns arrived, or it completed without columns and reads like a query (select, with, table).
  static bool isResultSet(const EditorResult& result);
  static std::vector<ResultSetEntry> resultSets(const std::vector<EditorResult>& results);
  // Message or Summary when chosen; a chosen result tab while it is a result set; else the
  // first result set; else Message.
  static ResultTabKey effectiveTab(const std::optional<ResultTabKey>& selected, const std::vector<EditorResult>& results);
  static EditorRunSummary summary(const std::vector<EditorResult>& results);
  // The plan of a completed EXPLAIN result, none otherwise.
  static std::optional<std::vector<PlanNode>> planTree(const EditorResult& result);
  // At least two columns and a row whose cells include a number (first row only).
  static bool canChart(const ResultBuffer& buffer);
  // A statement holding "CREATE ", "DROP ", "ALTER ", "TRUNCATE " or "RENAME " in any case.
  static bool changesSchema(const std::vector<std::string>& statements);
  // Whole seconds times 1000 plus the fraction, in milliseconds.
  static double milliseconds(std::chrono::nanoseconds duration);
};

}  // namespace orvel
