/*
 * Plain value types that the AIEvent decoders fill once a payload has passed its checks; the types
 * check nothing themselves, so a default-constructed one does not stand for a valid event. Kinds
 * and origins travel as text, which AIInteraction translates in both directions. Equality compares
 * every member.
 */
#pragma once
// The payloads of the stream events that make the client stop and act: an interaction
// with the user, the service's receipt of an answer, and the bug-report draft and grant.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// The kind decides which fields are filled: clarifyRequest sets question, reason, choices and
// allowFreeText, while reportDraftReady sets draft, category and severity. The other kind's fields
// keep their defaults, so read kind first.
struct AIInteraction {
  enum class Kind { clarifyRequest, reportDraftReady };
  enum class Origin { root, subagent };

  std::string id;  // "call_id"
  Kind kind = Kind::clarifyRequest;
  std::string resumeToken;
  Origin origin = Origin::root;
  std::string threadID;
  std::string originThreadID;
  std::string originPath;
  std::string parentThreadID;
  // Decoding rejects values below 1, so this initial 0 never comes from an event.
  std::int64_t expiresAtUnix = 0;
  std::string registryVersion;
  std::string toolVersion;
  std::string schemaVersion;
  std::optional<std::string> question;
  std::optional<std::string> reason;
  std::vector<std::string> choices;
  // Stays true when a clarification leaves the flag out.
  bool allowFreeText = true;
  std::optional<std::string> draft;
  std::optional<std::string> category;
  std::optional<std::string> severity;
  std::vector<std::string> unknowns;  // always empty when decoded

  bool operator==(const AIInteraction&) const = default;

  static std::string_view rawValue(Kind kind) {
    return kind == Kind::clarifyRequest ? "clarify_request" : "report_draft_ready";
  }
  // Matches the exact spelling, case included; nullopt makes the decoder refuse the event. A new
  // kind needs an entry here and in rawValue, whose conditional would otherwise name it
  // "report_draft_ready".
  static std::optional<Kind> kindFromRawValue(std::string_view raw) {
    if (raw == "clarify_request") return Kind::clarifyRequest;
    if (raw == "report_draft_ready") return Kind::reportDraftReady;
    return std::nullopt;
  }
  static std::string_view rawValue(Origin origin) { return origin == Origin::root ? "root" : "subagent"; }
  static std::optional<Origin> originFromRawValue(std::string_view raw) {
    if (raw == "root") return Origin::root;
    if (raw == "subagent") return Origin::subagent;
    return std::nullopt;
  }
};

struct AIInteractionReceipt {
  std::string receiptID;
  std::string clientRequestID;
  std::string requestDigest;
  bool duplicate = false;
  std::string threadID;
  bool operator==(const AIInteractionReceipt&) const = default;
};

struct AIReportDraftPreview {
  std::string callID;
  std::string draftDigest;
  std::optional<std::string> category;
  std::optional<std::string> severity;
  std::string policyVersion;
  std::string registryVersion;
  std::string schemaVersion;
  bool operator==(const AIReportDraftPreview&) const = default;
};

struct AIReportReadyGrant {
  std::string callID;
  std::string reportReadyToken;
  std::string draftDigest;
  std::optional<std::string> contextDigest;
  bool includeContext = false;  // true exactly when contextDigest is present
  std::optional<std::string> category;
  std::optional<std::string> severity;
  bool edited = false;
  std::string policyVersion;
  std::string schemaVersion;
  std::string registryVersion;
  std::int64_t expiresAtUnix = 0;
  bool operator==(const AIReportReadyGrant&) const = default;
};

}  // namespace orvel
