#pragma once
// One open document, search or vector store as the rest of the system sees it. Opened
// and closed by ConnectionManager; copies share the connection and tunnel.
#include <memory>
#include <optional>
#include <string>

#include "OrvelDataSourceKit/DataSourceDriver.h"
#include "OrvelDriverKit/Tunnel.h"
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

}  // namespace orvel
