/*
 * Checks that parseBoundedJSON gives no value for text nested past kMaxJSONDepth, and otherwise
 * hands over what the parser made of the text, which is a discarded value when it is not JSON.
 */
#include <gtest/gtest.h>

#include "OrvelPlatform/BoundedJSON.h"

using namespace orvel;

namespace {
std::string nested(int levels, char open, char close) {
  return std::string(static_cast<std::size_t>(levels), open) + std::string(static_cast<std::size_t>(levels), close);
}
}  // namespace

TEST(BoundedJSON, RefusesTextNestedDeeperThanTheLimit) {
  EXPECT_FALSE(parseBoundedJSON<nlohmann::json>(nested(50000, '[', ']')).has_value());
  // The object adds one level around kMaxJSONDepth arrays, so this text is one level too deep,
  // while the arrays alone, below, still parse.
  EXPECT_FALSE(parseBoundedJSON<nlohmann::ordered_json>("{\"a\":" + nested(kMaxJSONDepth, '[', ']') + "}").has_value());
  EXPECT_FALSE(parseBoundedJSON<nlohmann::json>(std::string(50000, '[')).has_value());  // unclosed as well

  const auto atLimit = parseBoundedJSON<nlohmann::json>(nested(kMaxJSONDepth, '[', ']'));
  ASSERT_TRUE(atLimit.has_value());
  EXPECT_TRUE(atLimit->is_array());
  EXPECT_EQ(parseBoundedJSON<nlohmann::json>("{\"a\": [1, {\"b\": null}]}").value(),
            nlohmann::json::parse("{\"a\": [1, {\"b\": null}]}"));
  const auto notJSON = parseBoundedJSON<nlohmann::json>("{oops");
  ASSERT_TRUE(notJSON.has_value());
  EXPECT_TRUE(notJSON->is_discarded());
}
