#pragma once
// The editor's Toggle Comment for SQL: comments out the lines the selection touches with
// "-- ", or, when every line that can take a comment already starts with one, removes one
// marker from each. Comments are read as the engine reads them (its rules): a "--" inside
// a string, a block comment or a dollar-quoted body is no marker, "#" is one on MySQL and
// MariaDB, and there "--" only before a blank. A line that starts inside a string or a
// block comment opened above it can take no comment: it is left as it is. Pure.
#include <string>
#include <string_view>

#include "OrvelCore/SQLLexer.h"
#include "OrvelCore/TextRange.h"

namespace orvel {

class SQLCommentToggler {
 public:
  SQLCommentToggler() = delete;

  struct Result {
    std::u16string text;  // the whole new text
    TextRange selection;  // the changed lines in `text`, with the last line's line feed if it had one
    bool operator==(const Result&) const = default;
  };

  static Result toggle(std::u16string_view text, TextRange selection, const SQLLexerRules& rules = {});

  // The whole lines that a range touches, with the last one's line end, as a text view
  // counts lines (line feed, carriage return, CRLF, U+0085, U+2028, U+2029).
  static TextRange lineRange(std::u16string_view text, TextRange range);
};

}  // namespace orvel
