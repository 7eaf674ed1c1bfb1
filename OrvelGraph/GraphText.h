#pragma once
// Text rules shared by the graph analysers: ordinal order, lower-casing, trimming and
// whole-word search, all over UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace orvel::graphtext {

// Ordinal order: Unicode scalar values of the canonically composed forms (plain byte
// order for ASCII).
bool ordinalLess(std::string_view a, std::string_view b);

// Full Unicode lower-casing by the root locale's rules.
std::string lowercased(std::string_view text);

// Trims tabs and the Unicode space separators (not line breaks) from both ends.
std::string trimSpacesAndTabs(std::string_view text);

// Trims white space and line breaks from both ends, cuts the rest at every space, tab or
// line break, drops empty pieces and joins them with single spaces.
std::string collapseWhitespace(std::string_view text);

// A base-10 integer: optional "+" or "-", then digits only, within 64 bits; none otherwise.
std::optional<long long> parseInteger(std::string_view text);

// Whether `word` occurs in `text` between word boundaries, ignoring letter case; none
// when the expression for the word cannot be built.
std::optional<bool> containsWholeWord(std::string_view text, std::string_view word);

}  // namespace orvel::graphtext
