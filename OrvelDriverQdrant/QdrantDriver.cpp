#include "OrvelDriverQdrant/QdrantDriver.h"

#include "OrvelDriverQdrant/QdrantConnection.h"

namespace orvel {

DataSourceCapabilities QdrantDriver::capabilities() const {
  return {.write = true, .vectorSearch = true, .inferredSchemaOnly = true, .userManagementInfo = true, .userManagement = false};
}

std::shared_ptr<DataSourceConnection> QdrantDriver::connect(const ConnectionConfig& config) const {
  auto connection = QdrantConnection::make(config, std::make_shared<HTTPSession>());
  // The reason (refused, TLS, a rejected key, a status) stays out of the text, as does the key.
  if (!connection->ping())
    throw DataSourceError::connectionFailed("Could not reach Qdrant at " + config.host.value_or("?") + ":" +
                                            (config.port ? std::to_string(*config.port) : "?"));
  return connection;
}

}  // namespace orvel
