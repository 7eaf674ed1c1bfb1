/*
 * Declares a driver that adds no fields of its own; each connect opens a separate session.
 */
#pragma once
// The driver for MySQL and MariaDB servers.
#include "OrvelDriverKit/DatabaseDriver.h"

namespace orvel {

class MySQLDriver : public DatabaseDriver {
 public:
  DriverID id() const override { return DriverID::mysql; }
  std::string displayName() const override { return "MySQL / MariaDB"; }
  Capabilities capabilities() const override;
  const SQLDialect& dialect() const override;
  // Throws DriverError::connectionFailed when config has no host.
  std::shared_ptr<DriverConnection> connect(const ConnectionConfig& config) const override;
};

}  // namespace orvel
