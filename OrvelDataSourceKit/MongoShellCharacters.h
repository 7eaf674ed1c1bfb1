#pragma once
// Shell text as user-perceived characters (extended grapheme clusters), the unit in
// which the shell lexer and statement splitter read: a letter with its combining marks is
// one character, and so is a CR LF pair. Internal to the shell language.
#include <string>
#include <string_view>
#include <vector>

namespace orvel::mongoshell {

struct Character {
  std::string text;      // UTF-8
  char32_t first = 0;    // its first scalar, which decides its class

  // Exactly this one ASCII character.
  bool is(char c) const { return text.size() == 1 && text[0] == c; }
  bool isWhiteSpace() const;
  bool isLetter() const;   // the first scalar is alphabetic
  bool isNumeric() const;  // the first scalar has a Unicode numeric type
};

std::vector<Character> characters(std::string_view utf8);

// The text as a quoted, escaped literal: double quotes around it, and a backslash before
// quotes and backslashes; control characters written as escapes.
std::string quoted(std::string_view text);

}  // namespace orvel::mongoshell
