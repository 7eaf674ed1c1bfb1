#include "OrvelAI/AIErrorBodies.h"

#include "OrvelAI/AIEventJSON.h"
#include "OrvelAI/AIText.h"

namespace orvel::aierrors {

std::optional<std::string> parseErrorMessage(std::string_view body) {
  if (auto object = aijson::parseObject(body)) {
    for (const char* key : {"error", "message", "detail"}) {
      auto text = aijson::string(aijson::member(&*object, key));
      if (text && !text->empty()) return text;
    }
  }
  const std::string text = aitext::decodeUTF8Replacing(body);
  const auto trimmed = aitext::trimmed(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> parseCapabilityProtocolCode(std::string_view body) {
  auto object = aijson::parseObject(body);
  if (!object) return std::nullopt;
  auto code = aijson::string(aijson::member(&*object, "code"));
  auto reason = aijson::string(aijson::member(&*object, "reason"));
  if (!code || code->empty() || !reason || reason->empty()) return std::nullopt;
  return code;
}

std::pair<std::string, std::string> parseControlError(std::string_view body) {
  auto object = aijson::parseObject(body);
  if (!object) return {};
  return {aijson::string(aijson::member(&*object, "code")).value_or(""),
          aijson::string(aijson::member(&*object, "reason")).value_or("")};
}

}  // namespace orvel::aierrors
