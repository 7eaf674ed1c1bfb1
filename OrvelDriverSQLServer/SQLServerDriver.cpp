/*
 * Presents SQL Server to the driver framework with a fixed set of capabilities, one shared dialect
 * and a connect() that returns only after the login and the switch to a configured database have
 * succeeded.
 */
#include "OrvelDriverSQLServer/SQLServerDriver.h"

#include "OrvelDriverSQLServer/SQLServerConnection.h"
#include "OrvelDriverSQLServer/SQLServerDialect.h"

namespace orvel {

Capabilities SQLServerDriver::staticCapabilities() {
  Capabilities c;
  c.transactions = true;
  c.cancelQuery = false;  // a statement blocked in the library cannot be interrupted
  c.multipleDatabases = true;
  c.schemas = true;
  c.explain = true;
  c.processList = true;
  c.serverSideCursor = true;
  c.keyValueBrowser = false;
  c.userManagement = true;
  return c;
}

const SQLDialect& SQLServerDriver::sharedDialect() {
  // Built on the first call, which C++ makes thread-safe, and kept until exit, so callers may hold
  // the reference.
  static const SQLServerDialect dialect;
  return dialect;
}

std::shared_ptr<DriverConnection> SQLServerDriver::connect(const ConnectionConfig& config) const {
  return SQLServerConnection::open(config);
}

}  // namespace orvel
