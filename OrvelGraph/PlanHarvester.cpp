/*
 * Filters the recent statements down to distinct single SELECTs, asks the session to explain each
 * one, parses the rows into plans and hands them all to the full-scan rule. Filtering compares a
 * lower-case, whitespace-collapsed form, but the text that is explained keeps its own spelling.
 * Nothing is kept between calls.
 */
#include "OrvelGraph/PlanHarvester.h"

#include "OrvelCore/ReadOnlyStatement.h"

#include <cctype>
#include <string_view>
#include <unordered_set>

#include "OrvelCore/EditorText.h"
#include "OrvelGraph/GraphText.h"
#include "OrvelGraph/QueryPlanAnalyzer.h"
#include "OrvelGraph/QueryPlanParser.h"
#include "OrvelGraph/StatementRows.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {

// Names that start a catalogue's relation or schema, at the start of a word.
constexpr std::string_view kCataloguePrefixes[] = {"pg_", "information_schema", "performance_schema", "sqlite_",
                                                   "mysql.", "sys."};

// Expects lower-case text. A hit counts only at the start of a word: in "my_pg_log join pg_class"
// the first "pg_" follows an underscore and is passed over, and the search goes on to the second.
bool namesCatalogue(const std::string& lowered) {
  for (auto prefix : kCataloguePrefixes) {
    for (auto at = lowered.find(prefix); at != std::string::npos; at = lowered.find(prefix, at + 1)) {
      char before = at == 0 ? ' ' : lowered[at - 1];
      if (!std::isalnum(static_cast<unsigned char>(before)) && before != '_') return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> PlanHarvester::candidates(const std::vector<std::string>& statements, std::size_t limit,
                                                   const std::vector<std::string>& ownStatements,
                                                   std::optional<DriverID> engine) {
  std::vector<std::string> chosen;
  std::unordered_set<std::string> seen, own;
  // These go through the same trimming, lower-casing and collapsing as the candidates below; if
  // the two differed, the set lookup would miss.
  for (const auto& statement : ownStatements)
    own.insert(graphtext::collapseWhitespace(graphtext::lowercased(
        unicode::toUTF8(editortext::trimmedWhiteSpace(unicode::toUTF16(statement))))));
  for (const auto& statement : statements) {
    if (chosen.size() >= limit) break;
    // Lower-casing the explained text would change its string literals, so only the copy in test
    // is lowered.
    auto text = unicode::toUTF8(editortext::trimmedWhiteSpace(unicode::toUTF16(statement)));
    auto test = graphtext::lowercased(text);
    // One reading statement only: a history text of several statements, or a SELECT that
    // writes (INTO, a writing WITH), is never explained.
    if (!test.starts_with("select") || !isSingleReadStatement(text, engine)) continue;
    if (namesCatalogue(test)) continue;
    auto normalised = graphtext::collapseWhitespace(test);
    // The insert fails for a form already seen, so after "SELECT 1" a later "select  1" is dropped
    // and uses up no place.
    if (own.count(normalised) || !seen.insert(normalised).second) continue;
    chosen.push_back(std::move(text));
  }
  return chosen;
}

std::vector<Insight> PlanHarvester::analyze(const std::vector<std::string>& statements, const Session& session,
                                            std::size_t limit, const SchemaGraph* graph) {
  std::vector<std::string> own;
  for (const auto& sql : {session.dialect->processListSQL(), session.dialect->listUsersSQL()})
    if (sql) own.push_back(*sql);
  std::vector<AnalyzedQuery> analyzed;
  for (auto& candidate : candidates(statements, limit, own, session.config.driver)) {
    // Without analyze, engines such as PostgreSQL plan the statement but do not run it.
    auto rows = StatementRows::read(session.dialect->explainPrefix(/*analyze=*/false) + " " + candidate, session);
    // The limit counts candidates, not plans: with a limit of 30 and 5 empty answers, at most 25
    // plans reach the rule.
    if (rows.empty()) continue;
    analyzed.push_back({std::move(candidate), QueryPlanParser::parse(rows, session.config.driver)});
  }
  return QueryPlanAnalyzer::analyze(analyzed, graph);
}

}  // namespace orvel
