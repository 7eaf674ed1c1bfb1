#pragma once
// The binary wire form of numeric, turned into the server's own decimal text.
#include <optional>
#include <string>
#include <string_view>

#include "OrvelDriverKit/OrvelValue.h"

namespace orvel {

// Exact text from the base-10000 digits, weight, sign and display scale: "12.50",
// "-0.001", "NaN", "Infinity", "-Infinity". None when the bytes are not a valid numeric.
std::optional<std::string> numericText(std::string_view wire);
// The same text as a decimal cell, made without a string of its own on the way.
std::optional<OrvelValue> numericValue(std::string_view wire);

}  // namespace orvel
