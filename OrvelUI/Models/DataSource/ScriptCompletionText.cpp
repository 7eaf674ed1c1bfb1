/*
 * Cuts a script at the caret, turns that part into UTF-8 and checks its end from back to front, to
 * tell whether a JSON key's value is due there.
 */
#include "OrvelUI/Models/DataSource/ScriptCompletionText.h"

#include <algorithm>

#include "OrvelPlatform/Unicode.h"

namespace orvel::scriptcompletion {

std::string prefix(const std::u16string& text, std::ptrdiff_t cursor) {
  auto end = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(cursor, 0, static_cast<std::ptrdiff_t>(text.size())));
  return unicode::toUTF8(std::u16string_view(text).substr(0, end));
}

std::string_view trimmedEnd(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r' ||
                           text.back() == '\v' || text.back() == '\f'))
    text.remove_suffix(1);
  return text;
}

bool atValueOf(std::string_view text, std::string_view key) {
  // For the key size, the text "size" : " loses the opening quotation mark, then the blanks, the
  // colon and the blanks before it, which leaves "size". With a value already begun, as in "size":
  // 1, the text does not end in a colon and fails.
  if (!text.empty() && text.back() == '"') text.remove_suffix(1);
  text = trimmedEnd(text);
  if (text.empty() || text.back() != ':') return false;
  text = trimmedEnd(text.substr(0, text.size() - 1));
  // The opening quotation mark is part of the match, so "page_size" does not pass for size.
  std::string quoted = "\"" + std::string(key) + "\"";
  return text.ends_with(quoted);
}

}  // namespace orvel::scriptcompletion
