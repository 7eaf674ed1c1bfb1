#pragma once
// The PostgreSQL engine, registered under DriverID::postgres.
#include "OrvelDriverKit/DatabaseDriver.h"

namespace orvel {

class PostgresDriver : public DatabaseDriver {
 public:
  DriverID id() const override { return DriverID::postgres; }
  std::string displayName() const override { return "PostgreSQL"; }
  Capabilities capabilities() const override;
  // One shared PostgresDialect.
  const SQLDialect& dialect() const override;
  // A PostgresDriverConnection; throws DriverError::connectionFailed.
  std::shared_ptr<DriverConnection> connect(const ConnectionConfig& config) const override;
};

}  // namespace orvel
