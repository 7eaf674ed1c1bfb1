#pragma once
// The assistant's settings of one connection profile, one row per profile.
#include <set>
#include <string>
#include <string_view>

#include "OrvelPlatform/Uuid.h"
#include "OrvelStore/RecordMapping.h"
#include "OrvelStore/StoredValue.h"

namespace orvel {

struct AIConnectionSetting {
  static constexpr std::string_view tableName = "ai_connection_setting";

  Uuid profileID;  // the key
  bool aiEnabled = false;
  bool allowSampleRows = false;
  bool autoApproveSelects = false;
  bool consentGiven = false;
  std::string enabledMcpServers = "[]";  // stored form of a server set (encodeServerSet)
  std::string trustedMcpServers = "[]";
  StoreDate updatedAt{};

  const Uuid& id() const { return profileID; }

  // The stored form of a set of tool-server ids: a compact JSON array in ascending order;
  // "[]" for an empty set and when the ids cannot be encoded (text that is not UTF-8).
  static std::string encodeServerSet(const std::set<std::string>& servers);
  // A JSON array of texts as a set (duplicates collapse); anything else is the empty set.
  static std::set<std::string> decodeServerSet(std::string_view text);

  StoreColumns columns() const;
  // Every column is required: a NULL or missing one fails to decode.
  static AIConnectionSetting fromRow(const StoreRow& row);
  bool operator==(const AIConnectionSetting&) const = default;
};

}  // namespace orvel
