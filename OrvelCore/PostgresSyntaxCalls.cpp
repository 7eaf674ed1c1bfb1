#include "OrvelCore/PostgresSyntaxCalls.h"

#include <map>

#include "OrvelCore/EditorText.h"
#include "OrvelCore/SQLLexer.h"

namespace orvel::readcheck {

namespace {

// Each word of the grammar and what the server calls for it, looked up by name.
struct Called {
  std::vector<std::string> operators;
  std::vector<std::string> functions;
};

const std::map<std::string, Called>& calledByWord() {
  static const std::map<std::string, Called> words{
      {"IN", {{"=", "<>"}, {}}},                      // x [NOT] IN (..): = ANY, <> ALL
      {"CASE", {{"="}, {}}},                          // CASE x WHEN y: x = y
      {"NULLIF", {{"="}, {}}},                        // NULLIF(a, b): a = b
      {"DISTINCT", {{"="}, {}}},                      // IS [NOT] DISTINCT FROM
      {"USING", {{"="}, {}}},                         // JOIN .. USING (c)
      {"NATURAL", {{"="}, {}}},                       // NATURAL JOIN
      {"BETWEEN", {{"<", ">", "<=", ">="}, {}}},      // [NOT] BETWEEN [SYMMETRIC]
      {"LIKE", {{"~~", "!~~"}, {}}},
      {"ILIKE", {{"~~*", "!~~*"}, {}}},
      {"SIMILAR", {{"~", "!~"}, {"similar_to_escape", "similar_escape"}}},
      {"ESCAPE", {{}, {"like_escape", "similar_to_escape", "similar_escape"}}},
      {"AT", {{}, {"timezone"}}},                     // AT TIME ZONE, AT LOCAL
      {"OVERLAPS", {{}, {"overlaps"}}},
      {"TRIM", {{}, {"btrim", "ltrim", "rtrim"}}},
      {"EXTRACT", {{}, {"extract", "date_part"}}},
      {"NORMALIZED", {{}, {"is_normalized"}}},
      {"COLLATION", {{}, {"pg_collation_for"}}},      // COLLATION FOR (x)
      {"SUBSTRING", {{}, {"substring"}}},
      {"POSITION", {{}, {"position", "strpos"}}},
      {"OVERLAY", {{}, {"overlay"}}},
      {"NORMALIZE", {{}, {"normalize"}}},
  };
  return words;
}

}  // namespace

bool postgresSyntaxCalls(const std::vector<SQLToken>& tokens, const std::set<std::string>& operators,
                         const std::set<std::string>& functions) {
  if (operators.empty() && functions.empty()) return false;
  for (const auto& token : tokens) {
    if (token.quoted) continue;
    const auto found = calledByWord().find(upperASCII(token.text));
    if (found == calledByWord().end()) continue;
    for (const auto& op : found->second.operators)
      if (operators.contains(op)) return true;
    for (const auto& function : found->second.functions)
      if (functions.contains(function)) return true;
  }
  return false;
}

}  // namespace orvel::readcheck
