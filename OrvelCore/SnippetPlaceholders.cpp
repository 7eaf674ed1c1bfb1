/*
 * Turns an editor template into plain text plus the range to select first. resolve() walks the
 * regex matches from left to right, copying the text between them and putting each default in
 * place of its placeholder, and keeps the range of the lowest number seen so far. The pattern is
 * compiled once and shared by all calls.
 */
#include "OrvelCore/SnippetPlaceholders.h"

#include <cstdint>
#include <limits>
#include <memory>

#include <unicode/regex.h>

namespace orvel {

const char16_t* const SnippetPlaceholder::pattern = u"\\$\\{(\\d+):([^}]*)\\}";

namespace {

// Null when the pattern did not compile; resolve() then returns the template unchanged, with no
// selection.
const icu::RegexPattern* compiledPattern() {
  static const std::unique_ptr<icu::RegexPattern> compiled = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> p(
        icu::RegexPattern::compile(icu::UnicodeString(SnippetPlaceholder::pattern), 0, status));
    return U_SUCCESS(status) ? std::move(p) : nullptr;
  }();
  return compiled.get();
}

// The placeholder's number; anything that is not plain 0-9 digits within 64 bits counts as 0
// (the pattern's \d also admits other scripts' digits).
std::int64_t placeholderNumber(const icu::UnicodeString& digits) {
  std::int64_t value = 0;
  for (int32_t i = 0; i < digits.length(); ++i) {
    const char16_t c = digits[i];
    if (c < u'0' || c > u'9') return 0;
    const int digit = c - u'0';
    // Tests before multiplying, so value never overflows. With value 922337203685477580 a digit 7
    // still fits and gives the 64-bit maximum, while a digit 8 returns 0.
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

std::u16string u16(const icu::UnicodeString& text) {
  return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

}  // namespace

SnippetPlaceholder::Resolved SnippetPlaceholder::resolve(std::u16string_view templateText) {
  // The matcher refers to this string rather than copying it, so it must outlive the matcher.
  const icu::UnicodeString input(templateText.data(), static_cast<int32_t>(templateText.size()));
  const icu::RegexPattern* compiled = compiledPattern();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(compiled ? compiled->matcher(input, status) : nullptr);
  if (!matcher || U_FAILURE(status)) return {std::u16string(templateText), std::nullopt};

  Resolved result;
  std::optional<std::int64_t> lowest;
  int32_t copiedUpTo = 0;
  while (matcher->find(status) && U_SUCCESS(status)) {
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    const std::u16string defaultText = u16(matcher->group(2, status));
    const std::int64_t number = placeholderNumber(matcher->group(1, status));
    result.text.append(templateText.substr(static_cast<std::size_t>(copiedUpTo),
                                           static_cast<std::size_t>(start - copiedUpTo)));
    // Strictly less, so the first of several placeholders with the same number keeps the
    // selection.
    if (!lowest || number < *lowest) {
      lowest = number;
      // Taken before the default is appended, when the output's size is where the default will
      // start. For "a ${2:x} ${1:yy}" the range is first offset 2, length 1, then offset 4, length
      // 2 in "a x yy".
      result.selection = TextRange{result.text.size(), defaultText.size()};
    }
    result.text += defaultText;
    copiedUpTo = end;
  }
  result.text.append(templateText.substr(static_cast<std::size_t>(copiedUpTo)));
  return result;
}

}  // namespace orvel
