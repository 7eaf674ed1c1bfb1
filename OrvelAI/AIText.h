#pragma once
// Text rules the AI client shares: blankness with Unicode white space, counts in
// characters (extended grapheme clusters), numeric characters and lenient UTF-8 decoding.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::aitext {

// Drops Unicode white space and line breaks at both ends. Invalid UTF-8 is not trimmed
// past the first bad byte.
std::string_view trimmed(std::string_view text);
// The byte length of the Unicode white space and line breaks that open the text.
std::size_t leadingWhitespaceLength(std::string_view text);
// Empty once trimmed.
bool isBlank(std::string_view text);

// The number of characters (extended grapheme clusters).
std::size_t characterCount(std::string_view text);
// The first `count` characters (the whole text when it has fewer).
std::string_view characterPrefix(std::string_view text, std::size_t count);

// One or more characters, each with a Unicode Numeric_Type other than None.
bool isAllNumeric(std::string_view text);

// Decodes `bytes` as UTF-8, putting U+FFFD in place of every ill-formed sequence.
std::string decodeUTF8Replacing(std::string_view bytes);

// ASCII lower case; other bytes unchanged.
std::string asciiLowercased(std::string_view text);

}  // namespace orvel::aitext
