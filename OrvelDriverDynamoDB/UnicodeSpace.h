#pragma once
// White space by the Unicode rules (spaces, tabs, line breaks and the other separators)
// over UTF-8 text; ill-formed bytes count as non-space.
#include <cstddef>
#include <string_view>

namespace orvel::dynamodb {

// The number of bytes of white space at the front of `text`.
std::size_t leadingWhiteSpaceLength(std::string_view text);
// The offset of the first white-space character, or the size of `text` when there is none.
std::size_t firstWhiteSpaceOffset(std::string_view text);
// `text` without white space at either end.
std::string_view trimWhiteSpace(std::string_view text);

}  // namespace orvel::dynamodb
