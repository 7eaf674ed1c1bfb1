/*
 * Reads typed text by fixed rules that do not depend on the user's locale. Trimming decodes UTF-8
 * from both ends, number parsing pins strtod to the C locale, and sorting compares normalized
 * copies while returning the original texts.
 */
#include "OrvelUI/Models/KeyValue/KeyValueTextInput.h"

#include <locale.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdint>
#include <cstdlib>

#include "OrvelPlatform/Unicode.h"

namespace orvel {
namespace {

// Ill-formed bytes decode to a negative value; testing for that first makes them count as text, so
// trimming stops there.
bool isSpaceOrTab(UChar32 c) { return c == U'\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR); }

// Created on the first call and kept for the life of the process. Without it, a locale with a
// decimal comma would change how "1.5" is read.
locale_t cLocale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

std::string trimmingSpacesAndTabs(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (!isSpaceOrTab(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, begin, previous, c);
    if (!isSpaceOrTab(c)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::optional<double> parseFloatingPoint(std::string_view text) {
  // strtod skips leading white space by itself, so it has to be refused beforehand.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  std::string copy(text);  // strtod needs the terminator
  char* end = nullptr;
  double value = strtod_l(copy.c_str(), &end, cLocale());
  // The end pointer must reach the last byte: "5 " and "5x" both fail. An overflowing "1e999"
  // still passes, as infinity.
  if (end == copy.c_str() || end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

std::vector<std::string> canonicallyAscending(std::vector<std::string> texts) {
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(texts.size());
  // UTF-8 byte order is scalar-value order.
  for (auto& text : texts) keyed.emplace_back(unicode::nfc(text), std::move(text));
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::string> sorted;
  sorted.reserve(keyed.size());
  for (auto& [canonical, text] : keyed) sorted.push_back(std::move(text));
  return sorted;
}

}  // namespace orvel
