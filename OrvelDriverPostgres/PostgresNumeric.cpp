#include "OrvelDriverPostgres/PostgresNumeric.h"

#include <cstdint>
#include <algorithm>

namespace orvel {

namespace {

constexpr std::uint16_t kPositive = 0x0000, kNegative = 0x4000, kNaN = 0xC000, kPlusInfinity = 0xD000,
                        kMinusInfinity = 0xF000;
constexpr std::uint16_t kMaxDisplayScale = 0x3FFF;

std::uint16_t readU16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                    static_cast<unsigned char>(bytes[at + 1]));
}

void appendGroup(std::string& out, int group) {
  out.push_back(static_cast<char>('0' + group / 1000));
  out.push_back(static_cast<char>('0' + group / 100 % 10));
  out.push_back(static_cast<char>('0' + group / 10 % 10));
  out.push_back(static_cast<char>('0' + group % 10));
}

}  // namespace

std::optional<std::string> numericText(std::string_view wire) {
  if (wire.size() < 8) return std::nullopt;
  const int count = readU16(wire, 0);
  const int weight = static_cast<std::int16_t>(readU16(wire, 2));
  const std::uint16_t sign = readU16(wire, 4);
  const int scale = readU16(wire, 6);
  if (wire.size() != 8 + 2 * static_cast<std::size_t>(count)) return std::nullopt;

  if (sign == kNaN) return "NaN";
  if (sign == kPlusInfinity) return "Infinity";
  if (sign == kMinusInfinity) return "-Infinity";
  if ((sign != kPositive && sign != kNegative) || scale > kMaxDisplayScale) return std::nullopt;

  for (int i = 0; i < count; ++i)
    if (readU16(wire, 8 + 2 * i) > 9999) return std::nullopt;
  auto digitAt = [&](int index) { return index >= 0 && index < count ? readU16(wire, 8 + 2 * index) : 0; };

  std::string out;
  out.reserve(static_cast<std::size_t>(4 * (std::max(weight, 0) + 1) + scale + 3));
  if (sign == kNegative) out.push_back('-');
  if (weight < 0) {
    out.push_back('0');
  } else {
    out += std::to_string(digitAt(0));  // the leading group carries no leading zeros
    for (int i = 1; i <= weight; ++i) appendGroup(out, digitAt(i));
  }
  if (scale > 0) {
    out.push_back('.');
    const std::size_t end = out.size() + scale;
    for (int i = weight + 1; out.size() < end; ++i) appendGroup(out, digitAt(i));
    out.resize(end);  // the last group may hold digits beyond the display scale
  }
  return out;
}

}  // namespace orvel
