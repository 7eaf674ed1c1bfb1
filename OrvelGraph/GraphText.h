#pragma once
// Text rules shared by the graph analysers: ordinal order, lower-casing, trimming and
// whole-word search, all over UTF-8.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel::graphtext {

// Ordinal order: Unicode scalar values of the canonically composed forms (plain byte
// order for ASCII).
bool ordinalLess(std::string_view a, std::string_view b);
// The text that ordinal order compares bytewise: its composed form, or none when the text
// is plain ASCII and compares as it is.
std::optional<std::string> ordinalForm(std::string_view text);

// Sorts as std::sort with ordinalLess on key(item) does, to the same order (ties too), but
// composes each key once rather than at every comparison.
template <class T, class Key>
void sortOrdinally(std::vector<T>& items, Key key) {
  std::vector<std::optional<std::string>> composed(items.size());
  std::vector<std::pair<std::string_view, std::size_t>> keyed(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string_view text = key(items[i]);
    composed[i] = ordinalForm(text);
    keyed[i] = {composed[i] ? std::string_view(*composed[i]) : text, i};
  }
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const auto& [text, i] : keyed) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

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
