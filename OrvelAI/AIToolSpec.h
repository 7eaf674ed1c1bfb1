#pragma once
// How a tool describes itself to the agent.
#include <string>

namespace orvel {

struct AIToolSpec {
  std::string name;            // the name the agent calls, e.g. "run_sql"
  std::string description;     // shown to the model
  std::string parametersJSON;  // a JSON Schema object text
  std::string version = "1.0.0";
  std::string handlerVersion = "1.0.0";
  bool operator==(const AIToolSpec&) const = default;
};

}  // namespace orvel
