#pragma once
// The checks a capability snapshot puts on each offered tool.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvelAI/AIToolSpec.h"

namespace orvel::capability {

// Tool-server tools ("mcp:") and skill tools ("skill:"), which are advertised whole.
bool isDynamicToolName(std::string_view name);
// "mcp:<server>:<tool>" or "skill:<name>" with safe segments (64, 96 and 64 bytes).
bool isValidDynamicName(std::string_view name);
// MAJOR.MINOR.PATCH without leading zeros, an optional pre-release, no build metadata.
bool isCanonicalVersion(std::string_view version);
// A JSON object whose "type" is "object" and that holds no "$ref" key at any depth.
bool isValidObjectSchema(std::string_view parametersJSON);

// The tools a turn can advertise: a dynamic tool with a bad name or schema, a tool with a
// version that is not canonical and a second tool of a name are left out (each reported
// to `leftOut`), so that one bad tool never fails the whole turn.
std::vector<AIToolSpec> advertisable(std::vector<AIToolSpec> tools,
                                     const std::function<void(const std::string& name)>& leftOut);

}  // namespace orvel::capability
