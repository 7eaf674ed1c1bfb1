/*
 * Text comes in as UTF-8, becomes an ICU string where whole characters matter, and goes back out
 * as UTF-8. Ordering skips that step: pure ASCII is compared as it stands and anything else by its
 * NFC form. The comparing function and the one that hands out sort keys share this rule and must
 * change together, or sorted lists and single comparisons would disagree. Integer parsing works on
 * plain bytes, and the word search builds a new expression on each call. Nothing is kept between
 * calls.
 */
#include "OrvelGraph/GraphText.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <charconv>
#include <memory>

#include "OrvelPlatform/Unicode.h"

namespace orvel::graphtext {

namespace {

icu::UnicodeString fromUTF8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Narrower than the white space test that trims the ends in collapseWhitespace: a no-break space
// (U+00A0) is trimmed at the ends but stays within a piece.
bool isLineBreakOrSpace(UChar32 c) {
  switch (c) {
    case 0x20: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x85: case 0x2028: case 0x2029:
      return true;
    default:
      return false;
  }
}

bool isSpaceOrTab(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

template <class Predicate>
icu::UnicodeString trimmed(const icu::UnicodeString& s, Predicate trims) {
  int32_t begin = 0, end = s.length();
  while (begin < end && trims(s.char32At(begin))) begin = s.moveIndex32(begin, 1);
  // `end` is exclusive, so the character to test begins one code point before it. Moving by code
  // points keeps surrogate pairs whole. If everything was trimmed, `begin` already equals `end`
  // and the result is empty.
  while (end > begin) {
    int32_t previous = s.moveIndex32(end, -1);
    if (!trims(s.char32At(previous))) break;
    end = previous;
  }
  return icu::UnicodeString(s, begin, end - begin);
}

// The characters that stand for something in an ICU pattern outside a set.
bool isPatternSyntax(char c) {
  switch (c) {
    case '\\': case '^': case '$': case '.': case '|': case '?': case '*': case '+':
    case '(': case ')': case '[': case ']': case '{': case '}': case '/': case '-':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ordinalLess(std::string_view a, std::string_view b) {
  // ASCII text is its own NFC form, so this shortcut gives the same order without composing.
  if (unicode::isASCII(a) && unicode::isASCII(b)) return a < b;
  return unicode::nfc(a) < unicode::nfc(b);
}

std::optional<std::string> ordinalForm(std::string_view text) {
  if (unicode::isASCII(text)) return std::nullopt;
  return unicode::nfc(text);
}

std::string lowercased(std::string_view text) {
  auto s = fromUTF8(text);
  s.toLower(icu::Locale::getRoot());
  return toUTF8(s);
}

std::string trimSpacesAndTabs(std::string_view text) { return toUTF8(trimmed(fromUTF8(text), isSpaceOrTab)); }

std::string collapseWhitespace(std::string_view text) {
  auto s = trimmed(fromUTF8(text), [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
  icu::UnicodeString joined, piece;
  // Empty pieces add nothing, so a run of separators yields one space: "a", space, tab, "b"
  // becomes "a b".
  auto flush = [&] {
    if (piece.isEmpty()) return;
    if (!joined.isEmpty()) joined.append(static_cast<UChar>(0x20));
    joined.append(piece);
    piece.remove();
  };
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
    UChar32 c = s.char32At(i);
    if (isLineBreakOrSpace(c)) {
      flush();
    } else {
      piece.append(c);
    }
  }
  // The last piece has no separator after it, so the loop alone would lose it.
  flush();
  return toUTF8(joined);
}

std::optional<long long> parseInteger(std::string_view text) {
  bool negative = false;
  // from_chars accepts no leading "+", so the sign is taken off here. Only one is: "+-5" leaves
  // "-5", which the digit check refuses.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  // Parsed with its sign so that the most negative value fits.
  std::string digits = (negative ? "-" : "") + std::string(text);
  long long value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number outside 64 bits, such as 9223372036854775808, ends here as an error and gives none.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<bool> containsWholeWord(std::string_view text, std::string_view word) {
  // Not inside a longer word on either side: unlike \b this also holds for names that
  // begin or end with a sign ("#tmp", "$t", "a-") and for letters of any script.
  std::string pattern = "(?<![\\p{L}\\p{N}_])";
  // Going byte by byte is sound because the escaped characters are all ASCII, which never occurs
  // inside a multi-byte UTF-8 sequence. "a.b" becomes "a\.b" and so does not match "axb".
  for (char c : word) {
    if (isPatternSyntax(c)) pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern += "(?![\\p{L}\\p{N}_])";
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(fromUTF8(pattern), UREGEX_CASE_INSENSITIVE, parseError, status));
  if (U_FAILURE(status) || !compiled) return std::nullopt;
  // The matcher refers to this string without copying it, so it needs a named variable that
  // outlives the search.
  auto subject = fromUTF8(text);
  std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(subject, status));
  if (U_FAILURE(status) || !matcher) return std::nullopt;
  bool found = matcher->find(0, status);
  if (U_FAILURE(status)) return std::nullopt;
  return found;
}

}  // namespace orvel::graphtext
