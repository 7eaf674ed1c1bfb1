#pragma once
// The agent's reply stream as the rest of the system sees it, and the one decoder that
// turns a server-sent event's name and data into a checked value.
//
// Events that only carry display text are decoded leniently; events that make the client
// act (tool calls, interactions, receipts, report drafts and grants) must match their
// contract exactly or arrive as a protocolError with a fixed code. Unknown names decode
// to nothing. The decoder never throws.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "OrvelAI/AICapabilityRecords.h"
#include "OrvelAI/AIInteraction.h"

namespace orvel {

// A piece of streamed text: the answer or the model's reasoning. Never trimmed.
struct AIEventDelta {
  std::string text;
  std::optional<std::int64_t> round;
  std::optional<std::string> segmentID;
  std::optional<bool> provisional;

  AIEventDelta() = default;
  AIEventDelta(std::string text, std::optional<std::int64_t> round = std::nullopt,
               std::optional<std::string> segmentID = std::nullopt, std::optional<bool> provisional = std::nullopt)
      : text(std::move(text)), round(round), segmentID(std::move(segmentID)), provisional(provisional) {}
  AIEventDelta(const char* text) : text(text) {}
  bool operator==(const AIEventDelta&) const = default;
};

// One tool invocation requested by the agent; `id` is its identity.
struct AIToolCall {
  using Arguments = std::map<std::string, std::string>;

  std::string id;
  std::string name;
  std::optional<std::string> dispatchNonce;
  Arguments args;
  std::optional<std::string> registryVersion;
  std::optional<std::string> toolVersion;
  std::optional<std::string> schemaVersion;
  std::optional<std::string> risk;
  std::optional<std::string> approval;
  std::optional<std::string> capabilitySetDigest;

  AIToolCall() = default;
  AIToolCall(std::string id, std::string name, Arguments args, std::optional<std::string> dispatchNonce = std::nullopt,
             std::optional<std::string> registryVersion = std::nullopt,
             std::optional<std::string> toolVersion = std::nullopt,
             std::optional<std::string> schemaVersion = std::nullopt, std::optional<std::string> risk = std::nullopt,
             std::optional<std::string> approval = std::nullopt,
             std::optional<std::string> capabilitySetDigest = std::nullopt)
      : id(std::move(id)),
        name(std::move(name)),
        dispatchNonce(std::move(dispatchNonce)),
        args(std::move(args)),
        registryVersion(std::move(registryVersion)),
        toolVersion(std::move(toolVersion)),
        schemaVersion(std::move(schemaVersion)),
        risk(std::move(risk)),
        approval(std::move(approval)),
        capabilitySetDigest(std::move(capabilitySetDigest)) {}
  bool operator==(const AIToolCall&) const = default;
};

class AIEvent {
 public:
  // The cases, in the order of the stream contract.
  struct CapabilityMode {
    AICapabilityTransportMode mode;
    bool operator==(const CapabilityMode&) const = default;
  };
  struct Delta {
    AIEventDelta delta;
    bool operator==(const Delta&) const = default;
  };
  struct Reasoning {
    AIEventDelta delta;
    bool operator==(const Reasoning&) const = default;
  };
  struct Plan {
    std::string text;
    bool operator==(const Plan&) const = default;
  };
  struct ProgressNote {
    std::string text;
    bool operator==(const ProgressNote&) const = default;
  };
  struct ToolArgDelta {
    std::string name;
    std::string argDelta;
    bool operator==(const ToolArgDelta&) const = default;
  };
  struct CapabilitiesAccepted {
    AICapabilityAcceptance acceptance;
    bool operator==(const CapabilitiesAccepted&) const = default;
  };
  struct ToolCall {
    AIToolCall call;
    bool operator==(const ToolCall&) const = default;
  };
  struct InteractionRequired {
    AIInteraction interaction;
    bool operator==(const InteractionRequired&) const = default;
  };
  struct InteractionReceipt {
    AIInteractionReceipt receipt;
    bool operator==(const InteractionReceipt&) const = default;
  };
  struct ReportDraft {
    AIReportDraftPreview preview;
    bool operator==(const ReportDraft&) const = default;
  };
  struct ReportReady {
    AIReportReadyGrant grant;
    bool operator==(const ReportReady&) const = default;
  };
  struct ProtocolError {
    std::string code;
    bool operator==(const ProtocolError&) const = default;
  };
  struct Complete {
    std::int64_t totalTokens = 0;
    bool operator==(const Complete&) const = default;
  };
  struct Error {
    std::string code;
    std::string message;
    bool operator==(const Error&) const = default;
  };

  using Value = std::variant<CapabilityMode, Delta, Reasoning, Plan, ProgressNote, ToolArgDelta, CapabilitiesAccepted,
                             ToolCall, InteractionRequired, InteractionReceipt, ReportDraft, ReportReady,
                             ProtocolError, Complete, Error>;

  template <class Case>
    requires std::is_constructible_v<Value, Case>
  AIEvent(Case value) : value_(std::move(value)) {}

  const Value& value() const { return value_; }
  template <class Case>
  const Case* as() const {
    return std::get_if<Case>(&value_);
  }
  template <class Case>
  bool is() const {
    return std::holds_alternative<Case>(value_);
  }
  bool operator==(const AIEvent&) const = default;

  // Turns one event's name and data (the UTF-8 JSON text of its data lines) into an
  // event; none tells the caller to skip it.
  static std::optional<AIEvent> decode(std::string_view event, std::string_view data);

  // The contracts of the strict events. Each takes the parsed object, or none when the
  // data was not a JSON object, and gives the payload or none for a violation. The size
  // caps are checked on the raw data: the interaction's by decode() before its contract.
  static std::optional<AIInteraction> decodeInteraction(const nlohmann::json* object);
  static std::optional<AIInteractionReceipt> decodeReceipt(std::size_t dataLength, const nlohmann::json* object);
  static std::optional<AIReportDraftPreview> decodeReportDraft(std::size_t dataLength, const nlohmann::json* object);
  static std::optional<AIReportReadyGrant> decodeReportReady(std::size_t dataLength, const nlohmann::json* object);

  // The field rules of the strict contracts. A member is a pointer to the JSON value
  // under its key, or null when the key is absent. Lengths are in UTF-8 bytes.
  static std::optional<std::string> boundedNonblankString(const nlohmann::json* member, std::size_t maxBytes);
  static std::optional<std::string> boundedOptionalString(const nlohmann::json* member, std::size_t maxBytes);
  // Outer none: invalid. Inner none: absent or JSON null.
  static std::optional<std::optional<std::string>> nullableBoundedString(const nlohmann::json* member,
                                                                         std::size_t maxBytes);
  static std::optional<std::int64_t> jsonInt64(const nlohmann::json* member);
  static std::optional<bool> strictBool(const nlohmann::json* member);
  static bool isSHA256Hex(std::string_view text);
  static std::optional<std::optional<std::string>> nullableSHA256Hex(const nlohmann::json* member);
  static bool isControlToken(std::string_view text);
  static bool isInteractionResumeToken(std::string_view text);
  static bool isReportReadyToken(std::string_view text);

  static constexpr std::size_t maxToolCallBytes = 524288;
  static constexpr std::size_t maxToolArgumentsBytes = 262144;
  static constexpr std::size_t maxInteractionBytes = 131072;
  static constexpr std::size_t maxReceiptBytes = 2048;
  static constexpr std::size_t maxReportDraftBytes = 4096;
  static constexpr std::size_t maxReportReadyBytes = 8192;

 private:
  Value value_;
};

// One element of a reply stream, with the thread it belongs to (a sub-agent's thread or
// the root thread) when known.
struct AIStreamEvent {
  std::optional<std::string> threadID;
  AIEvent event;
  bool operator==(const AIStreamEvent&) const = default;
};

}  // namespace orvel
