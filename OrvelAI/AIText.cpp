/*
 * Measures, trims and decodes UTF-8 text with ICU. Trimming, the numeric test and decoding step by
 * code point through codePointAt; counts and prefixes step by grapheme cluster through
 * forEachCharacterBoundary. The string_view results point into the caller's text, which must
 * outlive them. Offsets are int32_t, so a text has to stay below 2 GiB.
 */
#include "OrvelAI/AIText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace orvel::aitext {

namespace {

bool isWhiteSpace(UChar32 c) { return u_isUWhiteSpace(c) || c == 0x85; }

// The code point at `offset` and the offset after it; a negative code point for a bad byte.
UChar32 codePointAt(std::string_view text, int32_t& offset) {
  UChar32 c = 0;
  // U8_NEXT moves the offset forward on ill-formed bytes too, so loops built on it come to an end.
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, static_cast<int32_t>(text.size()), c);
  return c;
}

// The byte offsets at which characters begin, plus the end.
template <class Visit>
void forEachCharacterBoundary(std::string_view text, Visit visit) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status) || !it) {
    if (utext) utext_close(utext);
    // Without ICU's break rules, count bytes: never more than the text holds.
    for (std::size_t i = 1; i <= text.size(); ++i)
      if (!visit(i)) return;
    return;
  }
  it->setText(utext, status);
  // Offset 0 is not reported. An "e" with a combining accent followed by "x" takes four bytes and
  // reports 3 and 4, hence two characters.
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next())
    if (!visit(static_cast<std::size_t>(end))) break;
  utext_close(utext);
}

}  // namespace

std::string_view trimmed(std::string_view text) {
  int32_t start = 0;
  while (start < static_cast<int32_t>(text.size())) {
    // Steps on a copy, so a character that is not white space stays in the result.
    int32_t next = start;
    const UChar32 c = codePointAt(text, next);
    if (c < 0 || !isWhiteSpace(c)) break;
    start = next;
  }
  int32_t end = static_cast<int32_t>(text.size());
  while (end > start) {
    int32_t previous = end;
    UChar32 c = 0;
    // Going back stops at `start`, so the two ends cannot cross; for all-white text the loop does
    // not run and the view is empty.
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), start, previous, c);
    if (c < 0 || !isWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::size_t leadingWhitespaceLength(std::string_view text) {
  int32_t start = 0;
  while (start < static_cast<int32_t>(text.size())) {
    int32_t next = start;
    const UChar32 c = codePointAt(text, next);
    if (c < 0 || !isWhiteSpace(c)) break;
    start = next;
  }
  return static_cast<std::size_t>(start);
}

bool isBlank(std::string_view text) { return trimmed(text).empty(); }

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  forEachCharacterBoundary(text, [&](std::size_t) {
    ++count;
    return true;
  });
  return count;
}

std::string_view characterPrefix(std::string_view text, std::size_t count) {
  // Needed because `seen` is already 1 at its first comparison: a count of 0 would never match and
  // the whole text would come back.
  if (count == 0) return text.substr(0, 0);
  std::size_t seen = 0, end = text.size();
  forEachCharacterBoundary(text, [&](std::size_t boundary) {
    if (++seen == count) {
      end = boundary;
      return false;
    }
    return true;
  });
  return text.substr(0, end);
}

bool isAllNumeric(std::string_view text) {
  if (text.empty()) return false;
  int32_t offset = 0;
  while (offset < static_cast<int32_t>(text.size())) {
    const UChar32 c = codePointAt(text, offset);
    // Wider than the digits 0 to 9: "½" passes, while "-1" and "1.5" fail on the sign and the
    // point.
    if (c < 0 || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) == U_NT_NONE) return false;
  }
  return true;
}

std::string decodeUTF8Replacing(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  int32_t offset = 0;
  while (offset < static_cast<int32_t>(bytes.size())) {
    const int32_t start = offset;
    const UChar32 c = codePointAt(bytes, offset);
    // A bad byte sequence grows to the three bytes of U+FFFD, so the output can exceed the
    // reserved size.
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(bytes.data() + start, static_cast<std::size_t>(offset - start));
  }
  return out;
}

std::string asciiLowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace orvel::aitext
