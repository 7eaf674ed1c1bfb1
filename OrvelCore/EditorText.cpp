/*
 * Converts text between UTF-16, scalars and UTF-8, and does character tests, trimming, case
 * mapping and grapheme splitting on top of ICU. Both decoding loops take a lead unit followed by a
 * trail unit as one character and anything else as a single unit, so malformed text is still
 * walked to its end. The UTF-8 overloads convert to UTF-16 first and then use the same ICU case
 * rules. No function keeps state between calls.
 */
#include "OrvelCore/EditorText.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "OrvelPlatform/Unicode.h"

namespace orvel::editortext {

std::u32string scalars(std::u16string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char16_t unit = text[i];
    // The bound is tested before the next unit is read, so a lead unit at the very end falls to
    // the other branch. D83D DE00 becomes the one scalar 1F600.
    if (U16_IS_LEAD(unit) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) {
      out.push_back(static_cast<char32_t>(U16_GET_SUPPLEMENTARY(unit, text[i + 1])));
      i += 2;
    } else {
      out.push_back(unit);
      ++i;
    }
  }
  return out;
}

UTF8Text utf8WithOffsets(std::u16string_view text) {
  UTF8Text out;
  out.bytes.reserve(text.size());
  out.offsets.reserve(text.size() + 1);
  std::size_t i = 0;
  while (i < text.size()) {
    const char16_t unit = text[i];
    UChar32 c = unit;
    std::size_t width = 1;
    if (U16_IS_LEAD(unit) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) {
      c = U16_GET_SUPPLEMENTARY(unit, text[i + 1]);
      width = 2;
    } else if (U16_IS_SURROGATE(unit)) {
      // UTF-8 has no form for a surrogate, so a lone one is replaced, and its single unit then
      // stands for three bytes.
      c = 0xFFFD;
    }
    out.offsets.push_back(out.bytes.size());
    // Both units of a pair get an entry, which keeps offsets indexable by UTF-16 position. An a, a
    // supplementary character and a b give 0, 1, 1, 5, 6.
    if (width == 2) out.offsets.push_back(out.bytes.size());
    uint8_t bytes[4];
    int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, c);
    out.bytes.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    i += width;
  }
  out.offsets.push_back(out.bytes.size());
  return out;
}

std::size_t UTF8Text::utf16At(std::size_t byte) const {
  // The binary search needs offsets that never decrease, which utf8WithOffsets ensures. With 0, 1,
  // 1, 5, 6, byte 1 gives unit 1, the lead of the pair, and byte 3, inside that character, gives
  // unit 3.
  return static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), byte) - offsets.begin());
}

std::u16string fromScalars(std::u32string_view scalars) {
  std::u16string out;
  out.reserve(scalars.size());
  for (char32_t c : scalars) {
    if (c > 0xFFFF) {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

bool isWhiteSpace(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool isBlank(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

bool isAlphanumeric(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

namespace {

template <class Predicate>
std::u16string trimmed(std::u16string_view text, Predicate drop) {
  // Every character these predicates accept lies in the Basic Multilingual Plane.
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end && drop(text[start])) ++start;
  while (end > start && drop(text[end - 1])) --end;
  return std::u16string(text.substr(start, end - start));
}

icu::UnicodeString unicodeString(std::u16string_view text) {
  return icu::UnicodeString(text.data(), static_cast<int32_t>(text.size()));
}

std::u16string u16(const icu::UnicodeString& text) {
  return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

}  // namespace

std::u16string trimmedWhiteSpace(std::u16string_view text) {
  // A surrogate is half of a character, so it stops the trimming and no pair is split.
  return trimmed(text, [](char16_t c) { return !U16_IS_SURROGATE(c) && isWhiteSpace(c); });
}

std::u16string trimmedBlanks(std::u16string_view text) {
  return trimmed(text, [](char16_t c) { return !U16_IS_SURROGATE(c) && isBlank(c); });
}

std::u16string upperCased(std::u16string_view text) {
  return u16(unicodeString(text).toUpper(icu::Locale::getRoot()));
}

std::u16string lowerCased(std::u16string_view text) {
  return u16(unicodeString(text).toLower(icu::Locale::getRoot()));
}

std::string lowerCased(std::string_view utf8) { return unicode::toUTF8(lowerCased(unicode::toUTF16(utf8))); }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  // Full folding can change a text's length, so ß equals ss here, which a unit-by-unit comparison
  // would miss.
  return unicodeString(unicode::toUTF16(a)).caseCompare(unicodeString(unicode::toUTF16(b)), U_FOLD_CASE_DEFAULT) == 0;
}

std::vector<std::u16string> graphemes(std::u16string_view text) {
  std::vector<std::u16string> out;
  if (text.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  const icu::UnicodeString unicodeText = unicodeString(text);
  if (U_FAILURE(status) || !breaks) {
    // Without break data every code unit stands alone; ICU ships its data, so this is a guard only.
    for (char16_t c : text) out.emplace_back(1, c);
    return out;
  }
  // The iterator keeps a reference to this string, so the string must stay alive and unchanged
  // until the walk ends.
  breaks->setText(unicodeText);
  int32_t start = breaks->first();
  for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next())
    out.emplace_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  return out;
}

}  // namespace orvel::editortext
