#pragma once
// How the agent service answered the client's capability advertisement: the transport
// mode of the turn and the tools it accepted or rejected.
#include <cstdint>
#include <string>
#include <vector>

namespace orvel {

enum class AICapabilityTransportMode { negotiated, legacy, local };

struct AIAcceptedCapability {
  std::string id;  // the tool name
  std::string toolVersion;
  std::string schemaVersion;
  std::string handlerVersion;
  std::string risk;
  std::string approval;
  bool operator==(const AIAcceptedCapability&) const = default;
};

struct AIRejectedCapability {
  std::string id;
  std::string code;
  bool operator==(const AIRejectedCapability&) const = default;
};

struct AICapabilityAcceptance {
  std::int64_t protocolVersion = 0;
  std::string registryVersion;
  std::string schemaVersion;
  std::string capabilitySetDigest;  // the service's; echoed in every tool call
  std::vector<AIAcceptedCapability> accepted;
  std::vector<AIRejectedCapability> rejected;
  bool operator==(const AICapabilityAcceptance&) const = default;
};

}  // namespace orvel
