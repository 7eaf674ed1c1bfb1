#pragma once
// 128-bit UUIDs: random (version 4) ones, parsing and the canonical text forms.
#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  static Uuid random();
  // Accepts the 36-character hyphenated form in either case.
  static std::optional<Uuid> parse(std::string_view text);

  // The canonical 36-character form in lower case.
  std::string string() const;
  // The same in upper case.
  std::string uppercaseString() const;

  auto operator<=>(const Uuid&) const = default;
};

}  // namespace orvel

template <>
struct std::hash<orvel::Uuid> {
  std::size_t operator()(const orvel::Uuid& u) const noexcept {
    std::uint64_t a = 0, b = 0;
    for (int i = 0; i < 8; ++i) a = (a << 8) | u.bytes[i];
    for (int i = 8; i < 16; ++i) b = (b << 8) | u.bytes[i];
    return std::hash<std::uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ull));
  }
};
