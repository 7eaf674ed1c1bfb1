#pragma once
// One open key-value server as the rest of the system sees it. Opened and closed by
// ConnectionManager; copies share the connection and tunnel.
#include <memory>
#include <optional>
#include <string>

#include "OrvelDriverKit/Tunnel.h"
#include "OrvelKeyValueKit/KeyValueDriver.h"
#include "OrvelPlatform/Uuid.h"

namespace orvel {

struct KeyValueSession {
  Uuid id;
  std::optional<Uuid> profileID;
  bool isProduction = false;
  std::shared_ptr<KeyValueConnection> connection;
  KeyValueCapabilities capabilities;
  std::string driverDisplayName;
  std::string displayName;
  int database = 0;  // the number the connection started with
  std::shared_ptr<Tunnel> tunnel;  // none without SSH
};

}  // namespace orvel
