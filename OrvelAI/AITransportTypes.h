#pragma once
// The plain values that cross the agent transport, and its error type.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

struct AIContextMessage {
  std::string role;  // "user" or "assistant", passed on unchanged
  std::string content;
  bool operator==(const AIContextMessage&) const = default;
};

struct AITurnContext {
  std::string summary;  // the running summary of older conversation; may be empty
  std::vector<AIContextMessage> recentMessages;  // oldest first
  bool operator==(const AITurnContext&) const = default;
};

struct AIThreadSummary {
  std::string id;
  std::string title;
  double updatedAt = 0;  // seconds since 1970 (UTC)
  bool operator==(const AIThreadSummary&) const = default;
};

struct AIReportConfirmation {
  std::string draftDigest;
  bool includeContext = false;
  std::optional<std::string> contextDigest;
  bool operator==(const AIReportConfirmation&) const = default;
};

// The user's answer to a pending interaction, sent with the thread's next message.
struct AIInteractionResume {
  enum class Action { accepted, answered, declined, cancelled };

  std::string token;
  Action action = Action::answered;
  std::string clientRequestID;  // 1 to 128 UTF-8 bytes when sent
  std::string requestDigest;    // 64 lower-case hexadecimal digits when sent
  std::optional<AIReportConfirmation> report;

  static std::string_view rawValue(Action action);
  static std::optional<Action> actionFromRawValue(std::string_view raw);
  bool operator==(const AIInteractionResume&) const = default;
};

// Which capability modes of the service a client accepts once it has advertised tools.
enum class AICapabilityCompatibilityPolicy { requireNegotiation, allowServerDeclaredLegacy, allowHeaderlessLegacy };

class AITransportError : public std::exception {
 public:
  enum class Kind {
    badResponse,
    capabilityRejected,
    protocolViolation,
    clientUpdateRequired,
    capabilityNegotiationFailed,
    interactionResumeUnsupported,
    interactionResumeAmbiguous,
    toolResultDeliveryAmbiguous,
    notAuthorized,
  };

  static AITransportError badResponse(int statusCode, std::optional<std::string> message) {
    return AITransportError(Kind::badResponse, statusCode, std::move(message), {});
  }
  static AITransportError capabilityRejected(std::string code) {
    return AITransportError(Kind::capabilityRejected, 0, std::nullopt, std::move(code));
  }
  static AITransportError protocolViolation(std::string code) {
    return AITransportError(Kind::protocolViolation, 0, std::nullopt, std::move(code));
  }
  static AITransportError clientUpdateRequired() { return AITransportError(Kind::clientUpdateRequired); }
  static AITransportError capabilityNegotiationFailed() { return AITransportError(Kind::capabilityNegotiationFailed); }
  static AITransportError interactionResumeUnsupported() {
    return AITransportError(Kind::interactionResumeUnsupported);
  }
  static AITransportError interactionResumeAmbiguous() { return AITransportError(Kind::interactionResumeAmbiguous); }
  static AITransportError toolResultDeliveryAmbiguous() { return AITransportError(Kind::toolResultDeliveryAmbiguous); }
  static AITransportError notAuthorized() { return AITransportError(Kind::notAuthorized); }

  Kind kind() const { return kind_; }
  int statusCode() const { return statusCode_; }                       // badResponse
  const std::optional<std::string>& message() const { return message_; }  // badResponse
  const std::string& code() const { return code_; }  // capabilityRejected, protocolViolation
  // A technical rendering for logs; the chat session words what the user sees.
  const char* what() const noexcept override { return text_.c_str(); }

  bool operator==(const AITransportError& other) const {
    return kind_ == other.kind_ && statusCode_ == other.statusCode_ && message_ == other.message_ &&
           code_ == other.code_;
  }

 private:
  explicit AITransportError(Kind kind, int statusCode = 0, std::optional<std::string> message = std::nullopt,
                            std::string code = {});
  Kind kind_;
  int statusCode_ = 0;
  std::optional<std::string> message_;
  std::string code_;
  std::string text_;
};

}  // namespace orvel
