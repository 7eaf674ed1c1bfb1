/*
 * Cuts UTF-8 text into grapheme clusters with ICU and writes text back as escaped literals. The
 * input is converted to UTF-16, ICU reports the cluster boundaries, and each slice returns to
 * UTF-8 with its first scalar kept for the class tests. Quoting works on single bytes and needs no
 * ICU.
 */
#include "OrvelDataSourceKit/MongoShellCharacters.h"

#include <cstdio>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace orvel::mongoshell {

bool Character::isWhiteSpace() const { return u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_WHITE_SPACE); }

bool Character::isLetter() const { return u_isUAlphabetic(static_cast<UChar32>(first)); }

// Wider than the ASCII digits: "½" and "²" count too, so a caller must still check that the text
// parses as a number.
bool Character::isNumeric() const {
  return u_getIntPropertyValue(static_cast<UChar32>(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::vector<Character> characters(std::string_view utf8) {
  std::vector<Character> out;
  // Malformed UTF-8 becomes U+FFFD here, so the characters need not add up to the input bytes.
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  if (text.isEmpty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  auto add = [&](int32_t start, int32_t end) {
    Character c;
    text.tempSubStringBetween(start, end).toUTF8String(c.text);
    // Offsets count UTF-16 units; char32At joins a surrogate pair into one scalar.
    c.first = static_cast<char32_t>(text.char32At(start));
    out.push_back(std::move(c));
  };
  if (U_FAILURE(status) || !breaks) {
    // Without break data (ICU ships it, so this is a guard only) every scalar stands alone.
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) add(i, text.moveIndex32(i, 1));
    return out;
  }
  breaks->setText(text);
  // Each boundary ends one character and starts the next: "e", U+0301, "x" has boundaries 0, 2 and
  // 3, giving two characters.
  int32_t start = breaks->first();
  for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) add(start, end);
  return out;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escape[12];
          std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace orvel::mongoshell
