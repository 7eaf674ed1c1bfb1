#pragma once
// The open sessions of the two families that do not go through ConnectionManager: a
// document, search or vector store and a key-value server. Copies share the connection.
#include <memory>
#include <optional>
#include <string>

#include "OrvelDataSourceKit/DataSourceDriver.h"
#include "OrvelDriverKit/Tunnel.h"
#include "OrvelKeyValueKit/KeyValueDriver.h"
#include "OrvelPlatform/Uuid.h"

namespace orvel {

struct DataSourceSession {
  Uuid id;
  std::optional<Uuid> profileID;
  bool isProduction = false;
  std::shared_ptr<DataSourceConnection> connection;
  DataSourceKind kind = DataSourceKind::document;
  DataSourceCapabilities capabilities;
  std::string driverDisplayName;
  std::string displayName;
  std::shared_ptr<Tunnel> tunnel;  // none without SSH
};

struct KeyValueSession {
  Uuid id;
  std::optional<Uuid> profileID;
  bool isProduction = false;
  std::shared_ptr<KeyValueConnection> connection;
  KeyValueCapabilities capabilities;
  std::string driverDisplayName;
  std::string displayName;
  int database = 0;  // the number the connection started with
  std::shared_ptr<Tunnel> tunnel;
};

}  // namespace orvel
