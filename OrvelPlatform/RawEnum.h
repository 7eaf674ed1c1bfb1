#pragma once
// Enumerations whose stored or shown form is a fixed text per case ("raw value").
// A type opts in by specialising RawEnumCases<E> with a constexpr table, in declaration order:
//   template <> struct RawEnumCases<TLSMode> {
//     static constexpr std::array<std::pair<TLSMode, std::string_view>, 5> table{{...}};
//   };
#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace orvel {

template <class E>
struct RawEnumCases;

template <class E>
constexpr std::string_view rawValue(E value) {
  for (const auto& [c, text] : RawEnumCases<E>::table)
    if (c == value) return text;
  return {};
}

// The case whose raw value is exactly `text` (case-sensitive), or none.
template <class E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
  for (const auto& [c, raw] : RawEnumCases<E>::table)
    if (raw == text) return c;
  return std::nullopt;
}

// Every case, in declaration order.
template <class E>
constexpr auto allCases() {
  constexpr auto& table = RawEnumCases<E>::table;
  std::array<E, table.size()> cases{};
  for (std::size_t i = 0; i < table.size(); ++i) cases[i] = table[i].first;
  return cases;
}

}  // namespace orvel
