#include "OrvelDriverDynamoDB/UnicodeSpace.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace orvel::dynamodb {

namespace {

// The character starting at `offset` and its length in bytes; a negative code point for
// ill-formed bytes.
UChar32 characterAt(std::string_view text, std::size_t offset, std::size_t& length) {
  int32_t index = static_cast<int32_t>(offset);
  UChar32 c;
  U8_NEXT(text.data(), index, static_cast<int32_t>(text.size()), c);
  length = static_cast<std::size_t>(index) - offset;
  return c;
}

bool isSpace(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

}  // namespace

std::size_t leadingWhiteSpaceLength(std::string_view text) {
  std::size_t offset = 0, length = 0;
  while (offset < text.size() && isSpace(characterAt(text, offset, length))) offset += length;
  return offset;
}

std::size_t firstWhiteSpaceOffset(std::string_view text) {
  std::size_t offset = 0, length = 0;
  while (offset < text.size() && !isSpace(characterAt(text, offset, length))) offset += length;
  return offset;
}

std::string_view trimWhiteSpace(std::string_view text) {
  text.remove_prefix(leadingWhiteSpaceLength(text));
  // Walk forward, remembering where the last non-space character ended.
  std::size_t offset = 0, length = 0, end = 0;
  while (offset < text.size()) {
    const bool space = isSpace(characterAt(text, offset, length));
    offset += length;
    if (!space) end = offset;
  }
  return text.substr(0, end);
}

}  // namespace orvel::dynamodb
