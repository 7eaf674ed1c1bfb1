#pragma once
// Unicode text helpers over UTF-8 std::string, backed by ICU.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::unicode {

// Canonical composition (NFC). Text that is not valid UTF-8 is returned unchanged.
std::string nfc(std::string_view text);
// Canonical decomposition (NFD). Text that is not valid UTF-8 is returned unchanged.
std::string nfd(std::string_view text);
// True when both texts are canonically equivalent (e.g. "é" precomposed and decomposed).
bool canonicallyEqual(std::string_view a, std::string_view b);
// A hash that agrees with canonicallyEqual: equivalent texts hash alike.
std::size_t canonicalHash(std::string_view text);

bool isValidUTF8(std::string_view text);
bool isASCII(std::string_view text);

std::u16string toUTF16(std::string_view text);
std::string toUTF8(std::u16string_view text);

}  // namespace orvel::unicode
