#pragma once
// What the client offers the agent service for one turn, and the errors of building or
// checking that offer.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrvelAI/AIToolSpec.h"

namespace orvel {

struct AILocalHandlerCapability {
  std::string id;  // the built-in tool's name
  std::string handlerVersion;
  bool operator==(const AILocalHandlerCapability&) const = default;
};

struct AICapabilityAdvertisement {
  std::int64_t protocolVersion = 1;
  std::vector<AILocalHandlerCapability> handlers;
  std::vector<AIToolSpec> dynamicTools;  // "mcp:" and "skill:" tools, sent whole
  bool operator==(const AICapabilityAdvertisement&) const = default;
};

class LocalCapabilityError : public std::exception {
 public:
  enum class Kind {
    duplicate,
    invalidDynamicName,
    invalidDynamicSchema,
    invalidVersion,
    invalidAcceptance,
    negotiationRequired,
    snapshotInvalidated,
  };

  static LocalCapabilityError duplicate(std::string tool) { return {Kind::duplicate, std::move(tool)}; }
  static LocalCapabilityError invalidDynamicName(std::string tool) { return {Kind::invalidDynamicName, std::move(tool)}; }
  static LocalCapabilityError invalidDynamicSchema(std::string tool) {
    return {Kind::invalidDynamicSchema, std::move(tool)};
  }
  static LocalCapabilityError invalidVersion(std::string tool) { return {Kind::invalidVersion, std::move(tool)}; }
  static LocalCapabilityError invalidAcceptance() { return {Kind::invalidAcceptance, {}}; }
  static LocalCapabilityError negotiationRequired() { return {Kind::negotiationRequired, {}}; }
  static LocalCapabilityError snapshotInvalidated() { return {Kind::snapshotInvalidated, {}}; }

  Kind kind() const { return kind_; }
  // The offending tool's name, for the cases that have one; not part of the description.
  const std::string& toolName() const { return tool_; }
  // The text the user sees.
  std::string description() const;
  const char* what() const noexcept override;

  bool operator==(const LocalCapabilityError& other) const { return kind_ == other.kind_ && tool_ == other.tool_; }

 private:
  LocalCapabilityError(Kind kind, std::string tool) : kind_(kind), tool_(std::move(tool)) {}
  Kind kind_;
  std::string tool_;
};

}  // namespace orvel
