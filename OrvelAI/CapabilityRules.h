#pragma once
// The checks a capability snapshot puts on each offered tool.
#include <string_view>

namespace orvel::capability {

// Tool-server tools ("mcp:") and skill tools ("skill:"), which are advertised whole.
bool isDynamicToolName(std::string_view name);
// "mcp:<server>:<tool>" or "skill:<name>" with safe segments (64, 96 and 64 bytes).
bool isValidDynamicName(std::string_view name);
// MAJOR.MINOR.PATCH without leading zeros, an optional pre-release, no build metadata.
bool isCanonicalVersion(std::string_view version);
// A JSON object whose "type" is "object" and that holds no "$ref" key at any depth.
bool isValidObjectSchema(std::string_view parametersJSON);

}  // namespace orvel::capability
