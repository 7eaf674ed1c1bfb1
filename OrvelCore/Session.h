#pragma once
// One open SQL-family connection as the rest of the system sees it. Every field is set
// when the session is opened; copies share the same connection and tunnel.
#include <memory>
#include <optional>
#include <string>

#include "OrvelDriverKit/DatabaseDriver.h"
#include "OrvelDriverKit/Tunnel.h"
#include "OrvelPlatform/Uuid.h"

namespace orvel {

struct Session {
  Uuid id;
  std::optional<Uuid> profileID;
  bool isProduction = false;
  ConnectionConfig config;  // as given to open: the real endpoint, never the tunnel's
  std::shared_ptr<DriverConnection> connection;
  Capabilities capabilities;
  std::shared_ptr<const SQLDialect> dialect;  // keeps its driver alive
  std::string driverDisplayName;
  std::shared_ptr<Tunnel> tunnel;  // none without SSH
  bool recordHistory = true;

  const std::string& displayName() const { return config.name; }
  // How the server reads SQL text in this session now; nothing known without a connection.
  SQLSessionMode sqlMode() const { return connection ? connection->sessionMode() : SQLSessionMode{}; }
  // DynamoDB keeps tables alone: it has no views, routines or triggers, and no SQL script
  // makes one of its tables again.
  bool holdsTablesOnly() const { return config.driver == DriverID::dynamodb; }
};

}  // namespace orvel
