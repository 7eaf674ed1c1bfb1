#include "OrvelAI/ToolOutcome.h"

#include <nlohmann/json.hpp>

namespace orvel {

ToolOutcome ToolOutcome::failed(const std::string& message) {
  std::string cleaned = message;
  for (char& c : cleaned)
    if (c == '"') c = '\'';
  nlohmann::json object = {{"error", cleaned}};
  // Replacing bad UTF-8 keeps the result valid JSON whatever the message holds.
  return {"error", object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

}  // namespace orvel
