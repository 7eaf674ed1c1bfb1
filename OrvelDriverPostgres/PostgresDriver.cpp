/*
 * Declares what the PostgreSQL engine supports, lends out its SQL dialect and opens a separate
 * session for each connect().
 */
#include "OrvelDriverPostgres/PostgresDriver.h"

#include "OrvelDriverPostgres/PostgresDialect.h"
#include "OrvelDriverPostgres/PostgresDriverConnection.h"

namespace orvel {

Capabilities PostgresDriver::capabilities() const {
  Capabilities c;
  c.transactions = true;
  c.cancelQuery = true;
  c.multipleDatabases = true;
  c.schemas = true;
  c.explain = true;
  c.processList = true;
  c.serverSideCursor = true;
  c.keyValueBrowser = false;
  c.userManagement = true;
  return c;
}

const SQLDialect& PostgresDriver::dialect() const {
  // Built on the first call and kept until program exit, so the returned reference can outlive
  // this driver.
  static const PostgresDialect shared;
  return shared;
}

std::shared_ptr<DriverConnection> PostgresDriver::connect(const ConnectionConfig& config) const {
  // The constructor itself connects, so this blocks meanwhile; introspector() later needs the
  // shared_ptr for shared_from_this().
  return std::make_shared<PostgresDriverConnection>(config);
}

}  // namespace orvel
