#include "OrvelCore/ColumnNameRules.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "OrvelCore/EditingText.h"
#include "OrvelCore/SQLLexer.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {

// MariaDB compares column names by utf8mb3_general_ci: each character weighs as its
// unaccented capital letter, one character for one (so "ß" weighs as "S" and never
// as "SS"), and every character beyond the Basic Multilingual Plane weighs the same.
std::string generalCIKey(std::string_view name) {
  if (!unicode::isValidUTF8(name)) return std::string(name);
  const std::u16string text = unicode::toUTF16(name);
  std::u16string key;
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    if (c > 0xFFFF) {
      key.push_back(u'\uFFFD');
      continue;
    }
    if (c == 0x00DF) {  // sharp s
      key.push_back(u'S');
      continue;
    }
    // The base letter of a precomposed one; a combining mark written on its own weighs
    // as itself.
    const std::string decomposed = unicode::nfd(unicode::toUTF8(std::u16string(1, static_cast<char16_t>(c))));
    const std::u16string parts = unicode::toUTF16(decomposed);
    UChar32 base = c;
    if (!parts.empty()) U16_GET(parts.data(), 0, 0, parts.size(), base);
    key.push_back(static_cast<char16_t>(u_toupper(base) <= 0xFFFF ? u_toupper(base) : base));
  }
  return unicode::toUTF8(key);
}

}  // namespace

std::string columnNameKey(std::string_view name, DriverID driver) {
  switch (driver) {
    case DriverID::postgres:
      return std::string(name);
    case DriverID::sqlite:
      return upperASCII(name);
    case DriverID::mysql:
      return generalCIKey(name);
    default:
      return editing::lowercased(name);
  }
}

bool sameColumnName(std::string_view a, std::string_view b, DriverID driver) {
  return columnNameKey(a, driver) == columnNameKey(b, driver);
}

}  // namespace orvel
