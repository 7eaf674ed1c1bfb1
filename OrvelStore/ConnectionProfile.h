#pragma once
// The stored description of one connection, without its secrets (those live in the
// keychain under the profile's id and are joined in only by makeConfig).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelPlatform/Uuid.h"
#include "OrvelStore/RecordMapping.h"
#include "OrvelStore/StoredValue.h"

namespace orvel {

struct ConnectionSecrets;

struct ConnectionProfile {
  static constexpr std::string_view tableName = "connection_profile";

  Uuid id;
  std::string driverID;  // a DriverID raw value; other texts are kept unchanged
  std::string name;
  std::optional<std::string> groupName;
  std::optional<std::string> envColor;  // "production" marks a production connection
  std::int64_t sortOrder = 0;
  std::optional<std::string> filePath;
  std::optional<std::string> host;
  std::optional<int> port;
  std::optional<std::string> username;  // DynamoDB: the access key id
  std::optional<std::string> database;  // DynamoDB: the region
  std::string tlsMode = "prefer";       // a TLSMode raw value
  std::optional<std::string> tlsCACertPath;
  std::optional<std::string> tlsClientCertPath;
  std::optional<std::string> tlsClientKeyPath;
  std::optional<std::string> mongoAdditionalHosts;  // comma-separated
  std::optional<std::string> mongoReplicaSet;
  std::optional<std::string> mongoAuthSource;  // the authentication database, when not `database`
  bool elasticsearchAPIKeyEnabled = false;
  bool sshEnabled = false;
  std::optional<std::string> sshHost;
  std::optional<int> sshPort;  // none means 22
  std::optional<std::string> sshUsername;
  std::optional<std::string> sshKeyPath;
  StoreDate createdAt{};
  bool historyEnabled = true;

  // The engine named by driverID, none when it names no engine.
  std::optional<DriverID> driver() const;

  // Joins the profile with its secrets (each none when the keychain holds none).
  ConnectionConfig makeConfig(const std::optional<std::string>& password, const std::optional<std::string>& sshPassword,
                              const std::optional<std::string>& sshPassphrase,
                              const std::optional<std::string>& elasticsearchAPIKey) const;
  ConnectionConfig makeConfig(const ConnectionSecrets& secrets) const;

  StoreColumns columns() const;
  static ConnectionProfile fromRow(const StoreRow& row);

  bool operator==(const ConnectionProfile&) const = default;
};

}  // namespace orvel

template <>
struct std::hash<orvel::ConnectionProfile> {
  std::size_t operator()(const orvel::ConnectionProfile& p) const noexcept;
};
