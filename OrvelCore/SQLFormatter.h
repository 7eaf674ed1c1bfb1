#pragma once
// Re-lays out SQL for the editor's Format command: upper-cases a fixed set of keywords,
// breaks lines before clause keywords and after commas, indents by parenthesis depth and
// joins the rest with single spaces. No grammar and no dialect. Pure.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvelCore/TextRange.h"

namespace orvel {

struct SQLStatementSpan;

class SQLFormatter {
 public:
  SQLFormatter() = delete;

  // A text with DELIMITER lines (a script of the MySQL command-line client) keeps them and
  // its delimiters as written, and each statement is laid out alone.
  static std::u16string format(std::u16string_view sql);
  // The part `part` of `text` formatted as format() does, read as the text around it reads
  // it: below a DELIMITER line, with the delimiter that line set.
  static std::u16string formatPart(std::u16string_view text, TextRange part);
  // The tokens that format() lays out: words, quoted runs, comments, operators and
  // single characters; blanks between them are dropped.
  static std::vector<std::u16string> tokenize(std::u16string_view sql);

 private:
  static std::u16string layOut(std::u16string_view sql);
  static std::optional<std::u16string> layOutScript(const std::string& text,
                                                    const std::vector<SQLStatementSpan>& pieces);
};

}  // namespace orvel
