/*
 * Normalizes, compares, hashes and converts UTF-8 text through ICU. Most functions ask isASCII
 * first, because ASCII text is the same in every normal form and needs no conversion. Comparing
 * and hashing both rest on the NFC form, which is what makes them agree.
 */
#include "OrvelPlatform/Unicode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <functional>

namespace orvel::unicode {

namespace {

const icu::Normalizer2* normalizer(bool compose) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns these shared instances, so the caller must not delete them.
  const icu::Normalizer2* n =
      compose ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
  return U_SUCCESS(status) ? n : nullptr;
}

std::string normalize(std::string_view text, bool compose) {
  // Invalid UTF-8 has to leave here: fromUTF8 would put replacement characters in place of the bad
  // bytes.
  if (isASCII(text) || !isValidUTF8(text)) return std::string(text);
  const icu::Normalizer2* n = normalizer(compose);
  if (!n) return std::string(text);
  auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  if (n->isNormalized(source, status) && U_SUCCESS(status)) return std::string(text);
  // ICU calls do nothing when handed a failed status, so an error from isNormalized must be
  // cleared first.
  status = U_ZERO_ERROR;
  icu::UnicodeString result = n->normalize(source, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  result.toUTF8String(out);
  return out;
}

}  // namespace

bool isASCII(std::string_view text) {
  // Eight bytes at a time (four for short texts), the last load overlapping the one before
  // it instead of a loop over the remaining bytes: cells are mostly short and ASCII.
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const std::size_t length = text.size();
  if (length >= 8) {
    // The top bit of each byte; one that is set means a byte outside ASCII.
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    std::uint64_t word;
    for (std::size_t i = 0; i + 8 <= length; i += 8) {
      std::memcpy(&word, s + i, 8);
      if ((word & high) != 0) return false;
    }
    // For 11 bytes the loop has checked bytes 0 to 7, and this load checks 3 to 10.
    std::memcpy(&word, s + length - 8, 8);
    return (word & high) == 0;
  }
  if (length >= 4) {
    std::uint32_t first, last;
    std::memcpy(&first, s, 4);
    // For 6 bytes the two loads cover 0 to 3 and 2 to 5.
    std::memcpy(&last, s + length - 4, 4);
    return ((first | last) & 0x80808080U) == 0;
  }
  unsigned bits = 0;
  for (std::size_t i = 0; i < length; ++i) bits |= s[i];
  return bits < 0x80;
}

bool isValidUTF8(std::string_view text) {
  if (isASCII(text)) return true;
  // Otherwise eight bytes at a time while they are ASCII, character by character where not.
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const std::size_t length = text.size();
  std::size_t i = 0;
  while (i < length) {
    if (i + 8 <= length) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    // One character, never longer than four bytes.
    const auto window = static_cast<int32_t>(std::min<std::size_t>(length - i, 4));
    // U8_NEXT moves this index past the character and makes c negative for an ill-formed one,
    // including one cut off by the end of the text.
    int32_t at = 0;
    UChar32 c;
    U8_NEXT(s + i, at, window, c);
    if (c < 0) return false;
    i += static_cast<std::size_t>(at);
  }
  return true;
}

std::string nfc(std::string_view text) { return normalize(text, true); }
std::string nfd(std::string_view text) { return normalize(text, false); }

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Both must be ASCII to settle it: the Kelvin sign U+212A is not, yet its NFC form is the plain
  // letter "K".
  if (isASCII(a) && isASCII(b)) return false;
  return nfc(a) == nfc(b);
}

std::size_t canonicalHash(std::string_view text) {
  // Equal characters hash alike as string_view and as string, so this shortcut matches the hash
  // taken below for text whose NFC form is ASCII.
  if (isASCII(text)) return std::hash<std::string_view>{}(text);
  return std::hash<std::string>{}(nfc(text));
}

std::u16string toUTF16(std::string_view text) {
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The length is passed along because getBuffer does not promise a terminating null.
  return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<size_t>(s.length()));
}

std::string toUTF8(std::u16string_view text) {
  icu::UnicodeString s(text.data(), static_cast<int32_t>(text.size()));
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace orvel::unicode
