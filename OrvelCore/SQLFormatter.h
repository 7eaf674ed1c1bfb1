#pragma once
// Re-lays out SQL for the editor's Format command: upper-cases a fixed set of keywords,
// breaks lines before clause keywords and after commas, indents by parenthesis depth and
// joins the rest with single spaces. No grammar; the text is read by the lexer of the
// connection's engine (its rules given), so that comments, strings and quoted names are
// what the engine takes them for. What the layout writes must read, under the same rules,
// as the same tokens as the text did; where it would not, the text is left as it is. Pure.
#include <string>
#include <string_view>
#include <vector>

#include "OrvelCore/SQLLexer.h"
#include "OrvelCore/TextRange.h"

namespace orvel {

class SQLFormatter {
 public:
  SQLFormatter() = delete;

  // The editor's reading when no connection tells the engine: the generic rules, and the
  // DELIMITER lines of the command-line client.
  static SQLLexerRules editorRules();

  // A text with DELIMITER lines (a script of the MySQL command-line client) keeps them and
  // its delimiters as written, and each statement starts its own line.
  // `readings`: every reading the connection's server may take of the text, where its
  // session leaves them open (SQLLexerRules::readings, whose first is `rules`): the layout
  // is kept only where each of them reads the same tokens in it. None: `rules` alone.
  static std::u16string format(std::u16string_view sql, const SQLLexerRules& rules = editorRules(),
                               const std::vector<SQLLexerRules>& readings = {});
  // The part `part` of `text` formatted as format() does, read as the text around it reads
  // it: below a DELIMITER line, with the delimiter that line set. A part whose layout
  // would change how the whole text reads stays as it is.
  static std::u16string formatPart(std::u16string_view text, TextRange part,
                                   const SQLLexerRules& rules = editorRules(),
                                   const std::vector<SQLLexerRules>& readings = {});
  // The pieces that format() lays out: the code that must stay together (a word, a quoted
  // run, an operator, a parameter), comments and DELIMITER lines; blanks dropped.
  static std::vector<std::u16string> tokenize(std::u16string_view sql, const SQLLexerRules& rules = editorRules());

 private:
  static std::string layOut(std::string_view sql, const SQLLexerRules& rules);
};

}  // namespace orvel
