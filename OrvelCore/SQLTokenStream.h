#pragma once
// What an engine reads in a text, for comparing two texts: its tokens under the engine's
// lexer with blanks and closed comments dropped (one left unclosed counts: the server
// refuses the text). Tokens that touch where a blank between them would read otherwise
// (the parts of ->>, of $1, of 1.5e-3, of N'x'; on MySQL a built-in function's name and
// its "(") count as one; elsewhere blanks may come and go.
// Strings and quoted names compare exactly, words in any case where the engine reads
// them so.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "OrvelCore/SQLLexer.h"

namespace orvel {

// A piece of a text that a layout may move as a whole: a comment, a DELIMITER line, or a
// run of code lexemes that must stay together.
struct SQLPiece {
  enum class Kind { code, comment, delimiterCommand };
  Kind kind = Kind::code;
  std::size_t begin = 0;  // bytes of the text
  std::size_t end = 0;
  std::size_t firstLexeme = 0;  // its lexemes: [firstLexeme, lastLexeme]
  std::size_t lastLexeme = 0;
  bool spaced = false;        // blanks or a comment stand between it and the code piece before it
  bool mayTouch = true;       // it reads alike written right after the code piece before it
};

struct SQLPieces {
  std::vector<SQLLexeme> lexemes;
  std::vector<SQLPiece> pieces;
};

SQLPieces sqlPieces(std::string_view sql, const SQLLexerRules& rules);

// The tokens an engine reads in the text, as comparable texts.
std::vector<std::string> sqlTokenStream(std::string_view sql, const SQLLexerRules& rules);
bool sqlReadsAlike(std::string_view a, std::string_view b, const SQLLexerRules& rules);

// Whether the engine reads the unquoted word alike in any letter case. MySQL and MariaDB
// keep the case of table names, so there only their reserved words qualify.
bool sqlWordIgnoresCase(std::string_view upperWord, const SQLLexerRules& rules);
// MySQL and MariaDB: the rules read # as a comment, as no other engine does.
bool readsAsMySQL(const SQLLexerRules& rules);

}  // namespace orvel
