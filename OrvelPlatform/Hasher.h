#pragma once
// Feeds values one after another into one hash, for types hashed member by member.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace orvel {

class Hasher {
 public:
  template <class T>
  Hasher& add(const T& value) {
    return addHash(std::hash<T>{}(value));
  }
  Hasher& addHash(std::size_t h) {
    // 64-bit mix (from splitmix64) so that the order of the members matters.
    std::uint64_t x = state_ ^ (h + 0x9E3779B97F4A7C15ull + (state_ << 6) + (state_ >> 2));
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    state_ = x;
    return *this;
  }
  std::size_t value() const { return static_cast<std::size_t>(state_); }

 private:
  std::uint64_t state_ = 0x84222325CBF29CE4ull;
};

}  // namespace orvel
