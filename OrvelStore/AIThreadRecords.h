#pragma once
// The assistant's conversations: threads and their messages, which form a tree of edit
// branches through their parent links.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "OrvelPlatform/Uuid.h"
#include "OrvelStore/RecordMapping.h"
#include "OrvelStore/StoredValue.h"

namespace orvel {

struct AIThreadRecord {
  static constexpr std::string_view tableName = "ai_thread";

  Uuid id;
  std::string dialect;
  std::optional<std::string> connectionKey;  // the profile id in upper case; none for no profile
  std::optional<std::string> title;
  std::optional<std::string> summary;
  std::optional<std::int64_t> summaryThroughSeq;  // the highest seq the summary covers
  std::optional<Uuid> activeLeafMessageID;       // end of the active branch
  StoreDate createdAt{};
  StoreDate updatedAt{};

  StoreColumns columns() const;
  static AIThreadRecord fromRow(const StoreRow& row);
  bool operator==(const AIThreadRecord&) const = default;
};

struct AIMessageRecord {
  static constexpr std::string_view tableName = "ai_message";

  // Messages with this toolCalls text belong to an interaction exchange and are left out
  // of the context windows.
  static constexpr std::string_view interactionMarker = "local:interaction";

  Uuid id;
  Uuid threadID;
  std::int64_t seq = 0;  // unique per thread, counted over all branches
  std::string role;      // "user" or "assistant"
  std::string content;
  std::optional<std::string> toolCalls;
  std::optional<std::string> toolCallID;
  StoreDate createdAt{};
  std::optional<std::string> artifactsJSON;
  std::optional<Uuid> parentID;  // none for a root

  bool isMarked() const { return toolCalls && *toolCalls == interactionMarker; }

  StoreColumns columns() const;
  static AIMessageRecord fromRow(const StoreRow& row);
  bool operator==(const AIMessageRecord&) const = default;
};

}  // namespace orvel
