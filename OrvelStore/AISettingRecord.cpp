/*
 * Turns assistant settings into store columns and back, carrying the two server lists as JSON text
 * that only the encode and decode pair interprets, so a malformed list does not stop a row from
 * loading.
 */
#include "OrvelStore/AISettingRecord.h"

#include <nlohmann/json.hpp>

namespace orvel {

std::string AIConnectionSetting::encodeServerSet(const std::set<std::string>& servers) {
  try {
    return nlohmann::json(servers).dump();
  } catch (const nlohmann::json::exception&) {
    // dump() throws on an id that is not valid UTF-8, so one such id empties the whole list.
    return "[]";
  }
}

std::set<std::string> AIConnectionSetting::decodeServerSet(std::string_view text) {
  auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // Malformed text parses to a discarded value, which is not an array either, so this test covers
  // both cases.
  if (!parsed.is_array()) return {};
  std::set<std::string> servers;
  for (const auto& item : parsed) {
    // One item of another type voids the list: ["a",1] gives the empty set, not {"a"}.
    if (!item.is_string()) return {};
    servers.insert(item.get<std::string>());
  }
  return servers;
}

StoreColumns AIConnectionSetting::columns() const {
  return {
      {"profileID", storedValue(profileID)},
      {"aiEnabled", storedValue(aiEnabled)},
      {"allowSampleRows", storedValue(allowSampleRows)},
      {"autoApproveSelects", storedValue(autoApproveSelects)},
      {"consentGiven", storedValue(consentGiven)},
      {"enabledMcpServers", storedValue(enabledMcpServers)},
      {"trustedMcpServers", storedValue(trustedMcpServers)},
      {"updatedAt", storedValue(updatedAt)},
  };
}

// Each name here must match a key in columns(), or a saved row cannot be read back.
AIConnectionSetting AIConnectionSetting::fromRow(const StoreRow& row) {
  AIConnectionSetting s;
  s.profileID = row.get<Uuid>("profileID");
  s.aiEnabled = row.get<bool>("aiEnabled");
  s.allowSampleRows = row.get<bool>("allowSampleRows");
  s.autoApproveSelects = row.get<bool>("autoApproveSelects");
  s.consentGiven = row.get<bool>("consentGiven");
  s.enabledMcpServers = row.get<std::string>("enabledMcpServers");
  s.trustedMcpServers = row.get<std::string>("trustedMcpServers");
  s.updatedAt = row.get<StoreDate>("updatedAt");
  return s;
}

}  // namespace orvel
