#pragma once
// The SQLite engine's driver: opens an existing local database file. Only the
// configuration's file path is read.
#include "OrvelDriverKit/DatabaseDriver.h"
#include "OrvelDriverSQLite/SQLiteDialect.h"

namespace orvel {

class SQLiteDriver final : public DatabaseDriver {
 public:
  DriverID id() const override { return DriverID::sqlite; }
  std::string displayName() const override { return "SQLite"; }
  Capabilities capabilities() const override;
  const SQLDialect& dialect() const override;
  // Throws connectionFailed("Missing SQLite file path") when the configuration has no
  // file path; an empty path goes to the library as it stands.
  std::shared_ptr<DriverConnection> connect(const ConnectionConfig& config) const override;
};

}  // namespace orvel
