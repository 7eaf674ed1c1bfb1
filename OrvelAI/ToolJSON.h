#pragma once
// What the tool executors share: compact JSON results with a fixed fallback, reading the
// text arguments of a call, strict decimal integers and the fixed failure texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "OrvelAI/AIEvent.h"

namespace orvel::tooljson {

// Compact JSON text of `value`; `fallback` when it cannot be written (text that is not UTF-8).
std::string compact(const nlohmann::json& value, std::string_view fallback = "{}");

// The call's argument of that name, if present.
std::optional<std::string> argument(const AIToolCall& call, const std::string& name);

// An optional "+" or "-" and ASCII digits only, within the signed 64-bit range.
std::optional<std::int64_t> strictInteger(std::string_view text);

// Spaces and tabs dropped at both ends (line breaks kept).
std::string_view trimmedBlanks(std::string_view text);

// "Unknown tool '<name>'".
std::string unknownTool(const std::string& name);

}  // namespace orvel::tooljson

namespace orvel::tooljson {
// The user-visible text of an error thrown by the work behind a tool.
std::string errorText(const std::exception& error);
}  // namespace orvel::tooljson
