#include "OrvelGraph/PlanHarvester.h"

#include "OrvelCore/ReadOnlyStatement.h"

#include <unordered_set>

#include "OrvelCore/EditorText.h"
#include "OrvelGraph/GraphText.h"
#include "OrvelGraph/QueryPlanAnalyzer.h"
#include "OrvelGraph/QueryPlanParser.h"
#include "OrvelGraph/StatementRows.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {

constexpr const char* kCatalogueNames[] = {"pg_stat", "pg_catalog", "information_schema", "sqlite_master"};

}  // namespace

std::vector<std::string> PlanHarvester::candidates(const std::vector<std::string>& statements, std::size_t limit) {
  std::vector<std::string> chosen;
  std::unordered_set<std::string> seen;
  for (const auto& statement : statements) {
    if (chosen.size() >= limit) break;
    auto text = unicode::toUTF8(editortext::trimmedWhiteSpace(unicode::toUTF16(statement)));
    auto test = graphtext::lowercased(text);
    // One reading statement only: a history text of several statements, or a SELECT that
    // writes (INTO, a writing WITH), is never explained.
    if (!test.starts_with("select") || !isSingleReadStatement(text, std::nullopt)) continue;
    bool catalogue = false;
    for (const char* name : kCatalogueNames) catalogue = catalogue || test.find(name) != std::string::npos;
    if (catalogue) continue;
    if (!seen.insert(graphtext::collapseWhitespace(test)).second) continue;
    chosen.push_back(std::move(text));
  }
  return chosen;
}

std::vector<Insight> PlanHarvester::analyze(const std::vector<std::string>& statements, const Session& session,
                                            std::size_t limit) {
  std::vector<AnalyzedQuery> analyzed;
  for (auto& candidate : candidates(statements, limit)) {
    auto rows = StatementRows::read(session.dialect->explainPrefix(/*analyze=*/false) + " " + candidate, session);
    if (rows.empty()) continue;
    analyzed.push_back({std::move(candidate), QueryPlanParser::parse(rows, session.config.driver)});
  }
  return QueryPlanAnalyzer::analyze(analyzed);
}

}  // namespace orvel
