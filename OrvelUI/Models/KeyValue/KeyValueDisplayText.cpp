#include "OrvelUI/Models/KeyValue/KeyValueDisplayText.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>

namespace orvel {
namespace {

bool isInvisible(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_UNASSIGNED:
      return true;
    case U_SPACE_SEPARATOR:
      return c != U' ';
    default:
      return false;
  }
}

void appendASCII(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      if (c < 0x20 || c == 0x7f)
        out += fmt::format("\\x{:02x}", c);
      else
        out += static_cast<char>(c);
  }
}

}  // namespace

std::string quotedForDisplay(std::string_view text) {
  std::string out = "\"";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT reports ill-formed input as a negative c but still moves i forward, so the loop
    // makes progress on broken bytes too.
    if (c < 0) {
      // Each byte of an ill-formed sequence on its own, so none of them is hidden.
      for (std::int32_t b = start; b < i; ++b) out += fmt::format("\\x{:02x}", bytes[b]);
    } else if (c < 0x80) {
      appendASCII(out, static_cast<unsigned char>(c));
    } else if (isInvisible(c)) {
      out += fmt::format("\\u{{{:04X}}}", static_cast<std::uint32_t>(c));
    } else {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  out += '"';
  return out;
}

std::string scoreText(double score) {
  if (std::isnan(score)) return "nan";
  if (std::isinf(score)) return score < 0 ? "-inf" : "inf";
  std::string text = fmt::format("{}", score);
  // A score formatted as "3" becomes "3.0", while "1e+30" is left alone. The early returns above
  // keep "inf" from getting the suffix.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::optional<std::int64_t> truncatedSeconds(double seconds) {
  double whole = std::trunc(seconds);
  // 2^63 is exact as a double; every finite double below it in magnitude converts.
  constexpr double kLimit = 9223372036854775808.0;
  // The bounds are uneven because the integer range is: -2^63 fits, 2^63 does not. Casting a
  // double outside it would be undefined behaviour.
  if (!std::isfinite(whole) || whole >= kLimit || whole < -kLimit) return std::nullopt;
  return static_cast<std::int64_t>(whole);
}

}  // namespace orvel
