#pragma once
// What a tool answers: a status ("ok", "denied" or "error") and, except for a denial,
// the JSON text of its result object.
#include <optional>
#include <string>

namespace orvel {

struct ToolOutcome {
  std::string status;
  std::optional<std::string> resultJSON;

  static ToolOutcome ok(std::string resultJSON) { return {"ok", std::move(resultJSON)}; }
  static ToolOutcome denied() { return {"denied", std::nullopt}; }
  // {"error":message} with every double quote of the message turned into an apostrophe.
  static ToolOutcome failed(const std::string& message);

  bool operator==(const ToolOutcome&) const = default;
};

}  // namespace orvel
