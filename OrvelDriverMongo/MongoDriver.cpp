/*
 * Reports the driver's capabilities and opens connections, handing one out only after its open()
 * has succeeded.
 */
#include "OrvelDriverMongo/MongoDriver.h"

#include "OrvelDriverMongo/MongoConnection.h"

namespace orvel {

DataSourceCapabilities MongoDriver::capabilities() const {
  return {.write = true, .vectorSearch = false, .inferredSchemaOnly = true, .userManagementInfo = false, .userManagement = true};
}

std::shared_ptr<DataSourceConnection> MongoDriver::connect(const ConnectionConfig& config) const {
  auto connection = MongoConnection::make(config);
  try {
    connection->open();
  } catch (const DataSourceError&) {
    // Rethrown unchanged, so a specific error is not rewritten as connectionFailed by the handler
    // below.
    throw;
  } catch (const std::exception& error) {
    throw DataSourceError::connectionFailed(error.what());
  }
  return connection;
}

}  // namespace orvel
