#pragma once
// The word-level reading of SQL that statement classification and the automatic limit
// share: words outside comments, string literals and dollar-quoted bodies, with the
// nesting depth of parentheses they stand at and where each statement ends.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvelDriverKit/ConnectionConfig.h"

namespace orvel {

struct SQLToken {
  std::string text;      // as written; quoted identifiers keep their quotes
  int depth = 0;         // parentheses open around the token
  std::size_t statement = 0;  // index of the ';'-separated statement the token belongs to
  bool quoted = false;
};

struct SQLLexerRules {
  bool backslashEscapes = false;  // MySQL: \' inside a literal does not end it
  bool hashComments = false;      // MySQL: # starts a line comment
  bool bracketIdentifiers = false;  // SQL Server: [name] is one quoted identifier
  bool dollarQuotes = true;       // PostgreSQL bodies; harmless elsewhere

  static SQLLexerRules forEngine(std::optional<DriverID> engine);
};

std::vector<SQLToken> sqlTokens(std::string_view sql, const SQLLexerRules& rules = {});

// ASCII upper-casing of a keyword candidate.
std::string upperASCII(std::string_view word);

}  // namespace orvel
