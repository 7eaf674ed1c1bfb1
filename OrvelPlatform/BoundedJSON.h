#pragma once
// JSON from outside (server replies, files) parsed with a nesting limit. The parser itself
// keeps its own stack, but every walk over the tree afterwards recurses, so text nested
// deeper than kMaxJSONDepth levels is refused before it is built.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvel {

inline constexpr int kMaxJSONDepth = 256;

// The parsed value (discarded when the text is not JSON), or none when it nests deeper
// than kMaxJSONDepth.
template <class JSON>
std::optional<JSON> parseBoundedJSON(std::string_view text) {
  struct TooDeep {};
  try {
    return JSON::parse(
        text,
        [](int depth, typename JSON::parse_event_t, JSON&) {
          if (depth >= kMaxJSONDepth) throw TooDeep{};  // the root is at depth 0
          return true;
        },
        false);
  } catch (const TooDeep&) {
    return std::nullopt;
  }
}

}  // namespace orvel
