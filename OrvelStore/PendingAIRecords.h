#pragma once
// What an assistant turn waits for: a question of the agent service to the user (at most
// one per thread) and the report draft the user is writing (at most one per thread).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "OrvelPlatform/Uuid.h"
#include "OrvelStore/RecordMapping.h"
#include "OrvelStore/StoredValue.h"

namespace orvel {

struct AIPendingInteractionRecord {
  static constexpr std::string_view tableName = "ai_pending_interaction";

  std::string id;  // the agent service's call id
  Uuid threadID;   // unique: saving another id for the thread replaces its row
  std::string kind;  // "clarify_request" or "report_draft_ready"
  std::string argsJSON;
  std::string resumeToken;  // opaque; sent back unchanged
  std::string origin;       // "root" or "subagent"
  std::string originThreadID;
  std::string originPath;
  std::string parentThreadID;
  std::int64_t expiresAtUnix = 0;  // live while now < expiresAtUnix
  std::string registryVersion;
  std::string toolVersion;
  std::string schemaVersion;
  std::string allowedActionsJSON;
  std::string state = "pending";  // "pending" or "resolving"
  std::optional<std::string> selectedAction;
  std::optional<std::string> responseText;
  std::optional<std::string> clientRequestID;
  std::optional<std::string> requestDigest;
  StoreDate createdAt{};

  StoreColumns columns() const;
  static AIPendingInteractionRecord fromRow(const StoreRow& row);
  bool operator==(const AIPendingInteractionRecord&) const = default;
};

struct AIPendingReportDraftRecord {
  static constexpr std::string_view tableName = "ai_pending_report_draft";

  Uuid threadID;  // the key
  std::string text;
  bool attachContext = true;
  StoreDate createdAt{};

  const Uuid& id() const { return threadID; }

  StoreColumns columns() const;
  static AIPendingReportDraftRecord fromRow(const StoreRow& row);
  bool operator==(const AIPendingReportDraftRecord&) const = default;
};

// A message of a thread that has no full answer yet, kept apart from the thread's message
// tree (which holds only answered turns) so that it is neither context nor a version of
// another message: it waits to be sent, failed, or got part of an answer.
struct AIPendingMessageRecord {
  static constexpr std::string_view tableName = "ai_pending_message";

  Uuid id;
  Uuid threadID;
  std::int64_t position = 0;  // the order it was written in, within the thread
  std::string text;
  std::string state;  // "sending", "waitingForNetwork", "waitingForService", "failed", "answeredInPart"
  std::optional<std::string> problem;        // what went wrong, as the panel says it
  std::optional<std::string> partialAnswer;  // answeredInPart: the part that arrived
  StoreDate createdAt{};

  StoreColumns columns() const;
  static AIPendingMessageRecord fromRow(const StoreRow& row);
  bool operator==(const AIPendingMessageRecord&) const = default;
};

}  // namespace orvel
