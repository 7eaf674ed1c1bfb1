#include "OrvelDriverDynamoDB/DynamoDBDriver.h"

#include "OrvelDriverDynamoDB/DynamoDBConnection.h"
#include "OrvelDriverDynamoDB/PartiQLDialect.h"

namespace orvel {

Capabilities DynamoDBDriver::capabilities() const {
  Capabilities c;
  // Each statement takes effect on its own: no BEGIN/COMMIT, so no caller promises a rollback.
  c.transactions = false;
  c.cancelQuery = false;
  c.multipleDatabases = false;
  c.schemas = false;
  c.explain = false;
  c.processList = false;
  c.serverSideCursor = true;
  c.keyValueBrowser = false;
  c.userManagement = true;
  return c;
}

const SQLDialect& DynamoDBDriver::dialect() const {
  static const PartiQLDialect shared;
  return shared;
}

std::shared_ptr<DriverConnection> DynamoDBDriver::connect(const ConnectionConfig& config) const {
  return DynamoDBConnection::open(config, std::make_shared<HTTPSession>());
}

}  // namespace orvel
