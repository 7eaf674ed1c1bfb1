/*
 * Turns each kind of local capability error into one fixed English sentence. description() and
 * what() read the same switch, so their texts agree, and neither includes the tool's name.
 */
#include "OrvelAI/AICapabilityAdvertisement.h"

namespace orvel {

namespace {

// The texts are string literals, so the pointer from what() stays valid after the error object is
// gone and building it cannot throw.
const char* descriptionText(LocalCapabilityError::Kind kind) {
  switch (kind) {
    case LocalCapabilityError::Kind::duplicate: return "Duplicate local AI capability.";
    case LocalCapabilityError::Kind::invalidDynamicName: return "Invalid local AI capability name.";
    case LocalCapabilityError::Kind::invalidDynamicSchema: return "Invalid local AI capability schema.";
    case LocalCapabilityError::Kind::invalidVersion: return "Invalid local AI capability version.";
    case LocalCapabilityError::Kind::invalidAcceptance: return "The AI server returned an invalid capability set.";
    case LocalCapabilityError::Kind::negotiationRequired: return "AI capability negotiation did not complete.";
    case LocalCapabilityError::Kind::snapshotInvalidated: return "Local AI capabilities changed during this turn.";
  }
  return "";
}

}  // namespace

std::string LocalCapabilityError::description() const { return descriptionText(kind_); }
const char* LocalCapabilityError::what() const noexcept { return descriptionText(kind_); }

}  // namespace orvel
