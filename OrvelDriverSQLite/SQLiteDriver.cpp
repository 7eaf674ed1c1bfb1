/*
 * Names what the SQLite driver supports and turns a configuration's file path into an open
 * connection.
 */
#include "OrvelDriverSQLite/SQLiteDriver.h"

#include "OrvelDriverSQLite/SQLiteConnection.h"

namespace orvel {

Capabilities SQLiteDriver::capabilities() const {
  Capabilities c;
  c.transactions = true;
  c.cancelQuery = true;
  c.explain = true;
  return c;
}

const SQLDialect& SQLiteDriver::dialect() const {
  // Built on the first call and kept, so the returned reference outlives every driver object.
  static const SQLiteDialect dialect;
  return dialect;
}

std::shared_ptr<DriverConnection> SQLiteDriver::connect(const ConnectionConfig& config) const {
  if (!config.filePath) throw DriverError::connectionFailed("Missing SQLite file path");
  return SQLiteConnection::open(*config.filePath);
}

}  // namespace orvel
