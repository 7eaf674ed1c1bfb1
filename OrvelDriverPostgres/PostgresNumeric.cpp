/*
 * Turns the binary form of a PostgreSQL numeric (an eight-byte header, then base-10000 digit
 * groups) into decimal text without going through floating point. Both public functions first run
 * readHeader, which checks the lengths and ranges that writeDigits relies on and doesn't check
 * again. NaN and the infinities leave early with fixed texts. Other values are written by one
 * template, either into a string or, where the longest possible text is short enough, into a stack
 * buffer. Malformed input gives nullopt.
 */
#include "OrvelDriverPostgres/PostgresNumeric.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace orvel {

namespace {

constexpr std::uint16_t kPositive = 0x0000, kNegative = 0x4000, kNaN = 0xC000, kPlusInfinity = 0xD000,
                        kMinusInfinity = 0xF000;
constexpr std::uint16_t kMaxDisplayScale = 0x3FFF;

// Assembles the two bytes in network order, high byte first. It checks no bounds, so callers must
// have checked the length.
std::uint16_t readU16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                    static_cast<unsigned char>(bytes[at + 1]));
}

}  // namespace

namespace {

// The few appends numericText makes, into a stack buffer: nearly every value fits, and its
// cell copies the text anyway.
class ShortText {
 public:
  static constexpr std::size_t kCapacity = 64;
  void push_back(char c) { data_[size_++] = c; }
  void append(std::string_view s) {
    std::memcpy(data_ + size_, s.data(), s.size());
    size_ += s.size();
  }
  std::size_t size() const { return size_; }
  void resize(std::size_t n) { size_ = n; }
  std::string_view view() const { return {data_, size_}; }

 private:
  char data_[kCapacity + 4];  // the last group may run up to three digits past the end
  std::size_t size_ = 0;
};

class LongText {
 public:
  explicit LongText(std::size_t capacity) { text.reserve(capacity); }
  void push_back(char c) { text.push_back(c); }
  void append(std::string_view s) { text.append(s); }
  std::size_t size() const { return text.size(); }
  void resize(std::size_t n) { text.resize(n); }
  std::string text;
};

// "00" to "99": a group's four digits in two copies, not four divisions.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

template <class Out>
void appendGroup(Out& out, int group) {
  const char digits[4] = {kDigitPairs[2 * (group / 100)], kDigitPairs[2 * (group / 100) + 1],
                          kDigitPairs[2 * (group % 100)], kDigitPairs[2 * (group % 100) + 1]};
  out.append(std::string_view(digits, 4));
}

template <class Out>
void writeDigits(std::string_view wire, int count, int weight, bool negative, int scale, Out& out) {
  // Groups outside the wire data read as zero, since the server drops zero groups at either end.
  // 10000 comes as the single group 1 with weight 1, and the missing second group supplies "0000".
  auto digitAt = [&](int index) { return index >= 0 && index < count ? readU16(wire, 8 + 2 * index) : 0; };
  if (negative) out.push_back('-');
  if (weight < 0) {
    out.push_back('0');
  } else {
    // The leading group carries no leading zeros.
    char lead[8];
    const auto written = std::to_chars(lead, lead + sizeof lead, static_cast<int>(digitAt(0)));
    out.append(std::string_view(lead, static_cast<std::size_t>(written.ptr - lead)));
    for (int i = 1; i <= weight; ++i) appendGroup(out, digitAt(i));
  }
  if (scale > 0) {
    out.push_back('.');
    const std::size_t end = out.size() + static_cast<std::size_t>(scale);
    // Starts at the first group after the point. For 0.00001234 (weight -2, one group 1234) that
    // is index -1, which gives "0000" before index 0 gives "1234".
    for (int i = weight + 1; out.size() < end; ++i) appendGroup(out, digitAt(i));
    out.resize(end);  // the last group may hold digits beyond the display scale
  }
}

// Reads the header and checks every group; the special values' texts go to `special`.
bool readHeader(std::string_view wire, int& count, int& weight, std::uint16_t& sign, int& scale,
                const char*& special) {
  special = nullptr;
  if (wire.size() < 8) return false;
  count = readU16(wire, 0);
  weight = static_cast<std::int16_t>(readU16(wire, 2));
  sign = readU16(wire, 4);
  scale = readU16(wire, 6);
  // An exact match, so short and overlong input both fail, and each later group read stays in
  // bounds.
  if (wire.size() != 8 + 2 * static_cast<std::size_t>(count)) return false;
  if (sign == kNaN) special = "NaN";
  if (sign == kPlusInfinity) special = "Infinity";
  if (sign == kMinusInfinity) special = "-Infinity";
  // Must come before the sign check below, which would reject these sign words.
  if (special) return true;
  if ((sign != kPositive && sign != kNegative) || scale > kMaxDisplayScale) return false;
  for (int i = 0; i < count; ++i)
    if (readU16(wire, 8 + 2 * i) > 9999) return false;
  return true;
}

// An upper bound: four digits per integer group, the scale, and three more for sign and point with
// one to spare. Weight 0 and scale 2 give 4 + 2 + 3 = 9. Digits appended past the scale and then
// cut off aren't counted.
std::size_t longestText(int weight, int scale) {
  return static_cast<std::size_t>(4 * (std::max(weight, 0) + 1) + scale + 3);
}

}  // namespace

std::optional<std::string> numericText(std::string_view wire) {
  int count = 0, weight = 0, scale = 0;
  std::uint16_t sign = 0;
  const char* special = nullptr;
  if (!readHeader(wire, count, weight, sign, scale, special)) return std::nullopt;
  if (special) return std::string(special);
  LongText out(longestText(weight, scale));
  writeDigits(wire, count, weight, sign == kNegative, scale, out);
  return std::move(out.text);
}

std::optional<OrvelValue> numericValue(std::string_view wire) {
  int count = 0, weight = 0, scale = 0;
  std::uint16_t sign = 0;
  const char* special = nullptr;
  if (!readHeader(wire, count, weight, sign, scale, special)) return std::nullopt;
  if (special) return OrvelValue::decimal(special);
  // ShortText never checks its bounds, so this test alone keeps writeDigits inside the buffer.
  if (longestText(weight, scale) > ShortText::kCapacity) {
    LongText out(longestText(weight, scale));
    writeDigits(wire, count, weight, sign == kNegative, scale, out);
    return OrvelValue::decimal(out.text);
  }
  ShortText out;
  writeDigits(wire, count, weight, sign == kNegative, scale, out);
  return OrvelValue::decimal(out.view());
}

}  // namespace orvel
