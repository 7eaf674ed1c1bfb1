#include "OrvelCore/ColumnNameRules.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "OrvelCore/EditingText.h"
#include "OrvelCore/SQLLexer.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {

// MariaDB compares column names character by character in their capital forms: letter
// case aside, accents kept ("café" and "CAFE" are two columns, as are "straße" and
// "STRASSE").
std::string capitalKey(std::string_view name) {
  if (!unicode::isValidUTF8(name)) return std::string(name);
  const std::u16string text = unicode::toUTF16(name);
  std::u16string key;
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    const UChar32 upper = u_toupper(c);
    char16_t units[2];
    std::size_t length = 0;
    UBool failed = false;
    U16_APPEND(units, length, 2, upper, failed);
    key.append(units, failed ? 0 : length);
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
      return capitalKey(name);
    default:
      return editing::lowercased(name);
  }
}

bool sameColumnName(std::string_view a, std::string_view b, DriverID driver) {
  return columnNameKey(a, driver) == columnNameKey(b, driver);
}

}  // namespace orvel
