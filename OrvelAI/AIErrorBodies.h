#pragma once
// Reading the agent service's error bodies.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvel::aierrors {

// The first non-empty text among "error", "message" and "detail" of a JSON object body;
// otherwise the body's text when not empty, markup removed from an HTML or XML page;
// otherwise none. Always one line (see oneLine).
std::optional<std::string> parseErrorMessage(std::string_view body);
// The text on one line: every run of white space (line breaks included) one space, no
// space at either end, and at most 300 characters, the cut marked with an ellipsis.
std::string oneLine(std::string_view text);
// True for the media type "text/event-stream", parameters and letter case aside.
bool isEventStreamType(std::string_view contentType);
// "code" of a JSON object body in which both "code" and "reason" are non-empty texts.
std::optional<std::string> parseCapabilityProtocolCode(std::string_view body);
// "code" and "reason" of a JSON object body when they are texts, else empty texts.
std::pair<std::string, std::string> parseControlError(std::string_view body);

}  // namespace orvel::aierrors
