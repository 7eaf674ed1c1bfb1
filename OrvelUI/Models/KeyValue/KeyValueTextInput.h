#pragma once
// The rules by which the key-value editors and the new-key sheet read what the user typed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// `text` without Unicode space separators and tabs at either end; line breaks stay.
std::string trimmingSpacesAndTabs(std::string_view text);

// The number when the whole of `text` is one floating-point literal as the C library
// reads it in the C locale (sign, digits, fraction, exponent, "0x" hexadecimal, "inf",
// "infinity", "nan"); none for empty text, leading white space or anything left over.
std::optional<double> parseFloatingPoint(std::string_view text);

// Ascending by the Unicode scalar values of the texts' canonical (NFC) form, whatever the
// locale; texts that are canonically equal keep a fixed order by their bytes.
std::vector<std::string> canonicallyAscending(std::vector<std::string> texts);

}  // namespace orvel
