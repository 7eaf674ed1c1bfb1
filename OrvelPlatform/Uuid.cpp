/*
 * Makes, reads and prints UUIDs as 16 bytes in the order of their text form.
 */
#include "OrvelPlatform/Uuid.h"

#include <mutex>
#include <random>

namespace orvel {

Uuid Uuid::random() {
  static std::mutex mutex;
  static std::random_device device;  // the kernel's random source
  Uuid u;
  {
    // The device is shared by all callers, and concurrent calls on it are not synchronized by the
    // library.
    std::lock_guard lock(mutex);
    for (int i = 0; i < 16; i += 4) {
      auto word = device();
      // Spreads one 32-bit word over four bytes, lowest first: 0x04030201 gives 01 02 03 04.
      for (int j = 0; j < 4; ++j) u.bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
  }
  // Keeps the low half of the byte: 0xAB becomes 0x4B.
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);  // version 4
  // Sets the top two bits to 10 and keeps the other six: 0xFF becomes 0xBF.
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return u;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Uuid u;
  int byte = 0;
  for (std::size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // Reading i + 1 stays inside the text, because the groups between hyphens have even lengths:
    // 8, 4, 4, 4 and 12.
    int hi = hex(text[i]), lo = hex(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    u.bytes[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  return u;
}

static std::string format(const Uuid& u, const char* digits) {
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens before these bytes land at text positions 8, 13, 18 and 23, where parse expects
    // them.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[u.bytes[i] >> 4]);
    out.push_back(digits[u.bytes[i] & 0x0F]);
  }
  return out;
}

std::string Uuid::string() const { return format(*this, "0123456789abcdef"); }
std::string Uuid::uppercaseString() const { return format(*this, "0123456789ABCDEF"); }

}  // namespace orvel
