#pragma once
// A span of editor text: location and length in UTF-16 code units, as the text view
// counts them.
#include <cstddef>

namespace orvel {

struct TextRange {
  std::size_t location = 0;
  std::size_t length = 0;

  std::size_t end() const { return location + length; }
  bool operator==(const TextRange&) const = default;
};

}  // namespace orvel
