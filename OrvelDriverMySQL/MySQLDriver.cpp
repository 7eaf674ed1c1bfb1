/*
 * Answers what the driver supports, lends out one shared dialect and leaves session opening to
 * MySQLDriverConnection::open.
 */
#include "OrvelDriverMySQL/MySQLDriver.h"

#include "OrvelDriverMySQL/MySQLDialect.h"
#include "OrvelDriverMySQL/MySQLDriverConnection.h"

namespace orvel {

Capabilities MySQLDriver::capabilities() const {
  Capabilities c;
  c.transactions = true;
  c.cancelQuery = true;
  c.multipleDatabases = true;
  c.explain = true;
  c.processList = true;
  c.userManagement = true;
  return c;
}

const SQLDialect& MySQLDriver::dialect() const {
  // Built once on first use, even with concurrent callers, so the returned reference outlives any
  // driver object.
  static const MySQLDialect instance;
  return instance;
}

std::shared_ptr<DriverConnection> MySQLDriver::connect(const ConnectionConfig& config) const {
  return MySQLDriverConnection::open(config);
}

}  // namespace orvel
