#include "OrvelCore/ReadOnlyStatement.h"

#include "OrvelCore/SQLLexer.h"

namespace orvel {

bool isSingleReadStatement(std::string_view sql, std::optional<DriverID> engine) {
  auto tokens = sqlTokens(sql, SQLLexerRules::forEngine(engine));
  if (tokens.empty()) return false;
  for (const auto& token : tokens)
    if (token.statement != tokens.front().statement) return false;  // a second statement
  std::string first = upperASCII(tokens.front().text);
  if (first != "SELECT" && first != "WITH") return false;
  for (const auto& token : tokens) {
    if (token.quoted) continue;
    std::string word = upperASCII(token.text);
    if (word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "MERGE" || word == "INTO" ||
        word == "TRUNCATE" || word == "DROP" || word == "ALTER" || word == "CREATE")
      return false;
  }
  return true;
}

}  // namespace orvel
