#pragma once
// Character-level helpers over UTF-16 editor text that the SQL language services share:
// scalar decoding, the Unicode character classes they test, and case mapping.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::editortext {

// The text as Unicode scalars. A lone surrogate stays one unit of its own value, so
// every scalar's UTF-16 width is utf16Width of it.
std::u32string scalars(std::u16string_view text);
std::u16string fromScalars(std::u32string_view scalars);
inline std::size_t utf16Width(char32_t scalar) { return scalar > 0xFFFF ? 2 : 1; }

// Editor text as the UTF-8 the SQL lexer reads (a lone surrogate as U+FFFD), with the
// byte offset of every UTF-16 position: offsets[i] for unit i, offsets[size] the end; the
// trail unit of a pair maps to its scalar's first byte.
struct UTF8Text {
  std::string bytes;
  std::vector<std::size_t> offsets;
  // The UTF-16 position of a byte offset (the first unit at or after it).
  std::size_t utf16At(std::size_t byte) const;
};
UTF8Text utf8WithOffsets(std::u16string_view text);

// Unicode White_Space: blanks and line breaks.
bool isWhiteSpace(char32_t c);
// Tab and the space separators (Zs): blanks without line breaks.
bool isBlank(char32_t c);
// Letters, marks and numbers (general categories L, M, N).
bool isAlphanumeric(char32_t c);

// Text with the White_Space characters removed from both ends.
std::u16string trimmedWhiteSpace(std::u16string_view text);
// Text with tabs and space separators removed from both ends.
std::u16string trimmedBlanks(std::u16string_view text);

// Full Unicode case mapping in the root locale.
std::u16string upperCased(std::u16string_view text);
std::u16string lowerCased(std::u16string_view text);
std::string lowerCased(std::string_view utf8);
// Whether two UTF-8 texts are equal after case folding.
bool equalIgnoringCase(std::string_view a, std::string_view b);

// The extended grapheme clusters of the text, in order.
std::vector<std::u16string> graphemes(std::u16string_view text);

}  // namespace orvel::editortext
