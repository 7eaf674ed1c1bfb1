#pragma once
// Reading the text before the caret for the script completions: the prefix of a UTF-16
// text as UTF-8, and tests on how it ends.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::scriptcompletion {

// The first `cursor` UTF-16 units (clamped to 0 and the length), as UTF-8.
std::string prefix(const std::u16string& text, std::ptrdiff_t cursor);
// The prefix without trailing ASCII white space.
std::string_view trimmedEnd(std::string_view text);
// True when the text ends in `"key"`, optional blanks, a colon, optional blanks and an
// optional opening quotation mark: the caret stands where the key's value begins.
bool atValueOf(std::string_view text, std::string_view key);

}  // namespace orvel::scriptcompletion
