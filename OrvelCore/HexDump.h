#pragma once
// Renderers for the cell viewer: a classic hex dump of bytes, and indented JSON.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

class HexDump {
 public:
  HexDump() = delete;

  // Lines of "%08x  <hex column>  |<characters>|", the hex column padded to a full line,
  // then "… (n more bytes)" when the data is longer than maxBytes. bytesPerLine >= 1.
  static std::string format(std::string_view bytes, std::size_t bytesPerLine = 16, std::size_t maxBytes = 65536);
  // The JSON re-indented with sorted keys (a bare scalar counts), or none for non-JSON.
  static std::optional<std::string> prettyJSON(std::string_view text);
};

}  // namespace orvel
