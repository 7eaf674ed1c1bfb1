#pragma once
// The SQL-family driver for Microsoft SQL Server, through FreeTDS's DB-Library.
#include "OrvelDriverKit/DatabaseDriver.h"

namespace orvel {

class SQLServerDriver final : public DatabaseDriver {
 public:
  static constexpr DriverID kID = DriverID::sqlserver;
  static Capabilities staticCapabilities();
  static const SQLDialect& sharedDialect();

  DriverID id() const override { return kID; }
  std::string displayName() const override { return "SQL Server"; }
  Capabilities capabilities() const override { return staticCapabilities(); }
  const SQLDialect& dialect() const override { return sharedDialect(); }
  // Throws DriverError (connectionFailed, or the initial USE's queryFailed).
  std::shared_ptr<DriverConnection> connect(const ConnectionConfig& config) const override;
};

}  // namespace orvel
