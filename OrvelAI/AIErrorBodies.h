#pragma once
// Reading the agent service's error bodies.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvel::aierrors {

// The first non-empty text among "error", "message" and "detail" of a JSON object body;
// otherwise the body's trimmed text when not empty; otherwise none.
std::optional<std::string> parseErrorMessage(std::string_view body);
// "code" of a JSON object body in which both "code" and "reason" are non-empty texts.
std::optional<std::string> parseCapabilityProtocolCode(std::string_view body);
// "code" and "reason" of a JSON object body when they are texts, else empty texts.
std::pair<std::string, std::string> parseControlError(std::string_view body);

}  // namespace orvel::aierrors
