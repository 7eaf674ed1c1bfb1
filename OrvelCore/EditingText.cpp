/*
 * Trims, tests and case-folds UTF-8 text through ICU. Pure ASCII takes a short path without
 * conversion, and an ICU failure falls back to changing A to Z only.
 */
#include "OrvelCore/EditingText.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "OrvelPlatform/Unicode.h"

namespace orvel::editing {

namespace {

// The separator category takes in the no-break space but not line feeds, so isBlank() is false for
// a lone line break.
bool isSpaceOrTab(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string trimSpacesAndTabs(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    // ICU yields a negative value for an ill-formed sequence; trimming stops there and the bytes
    // are kept.
    if (c < 0 || !isSpaceOrTab(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    // Bounded by begin, so the backward scan cannot pass the forward one. For "\t a b " begin is 2
    // and end becomes 5, leaving "a b".
    U8_PREV(s, begin, previous, c);
    if (c < 0 || !isSpaceOrTab(c)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

bool isBlank(std::string_view text) { return trimSpacesAndTabs(text).empty(); }

std::string lowercased(std::string_view text) {
  if (unicode::isASCII(text) || !unicode::isValidUTF8(text)) return asciiLower(text);
  const std::u16string source = unicode::toUTF16(text);
  // Lower-casing can lengthen text: "İ" becomes two UTF-16 units. The spare 8 units usually avoid
  // a second pass.
  std::u16string out(source.size() + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = u_strToLower(out.data(), static_cast<int32_t>(out.size()), source.data(),
                                static_cast<int32_t>(source.size()), "", &status);
  // On overflow ICU still returns the length needed, so the retry fits exactly.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    length = u_strToLower(out.data(), length, source.data(), static_cast<int32_t>(source.size()), "", &status);
  }
  if (U_FAILURE(status)) return asciiLower(text);
  out.resize(static_cast<std::size_t>(length));
  return unicode::toUTF8(out);
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (unicode::isASCII(a) && unicode::isASCII(b)) return asciiLower(a) == asciiLower(b);
  const std::u16string ua = unicode::toUTF16(a), ub = unicode::toUTF16(b);
  UErrorCode status = U_ZERO_ERROR;
  // Compares by full case folding, not by lowercased(): "ß" equals "ss" here.
  const int32_t order = u_strCaseCompare(ua.data(), static_cast<int32_t>(ua.size()), ub.data(),
                                         static_cast<int32_t>(ub.size()), U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return asciiLower(a) == asciiLower(b);
  return order == 0;
}

}  // namespace orvel::editing
