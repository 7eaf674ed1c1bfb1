#include "OrvelDriverElasticsearch/ElasticsearchDriver.h"

#include "OrvelDriverElasticsearch/ElasticsearchConnection.h"

namespace orvel {

DataSourceCapabilities ElasticsearchDriver::capabilities() const {
  return {.write = true, .vectorSearch = false, .inferredSchemaOnly = false, .userManagementInfo = true, .userManagement = false};
}

std::shared_ptr<DataSourceConnection> ElasticsearchDriver::connect(const ConnectionConfig& config) const {
  auto connection = ElasticsearchConnection::make(config, std::make_shared<HTTPSession>());
  // The reason (refused, TLS, credentials, status) stays out of the text, as does any secret.
  if (!connection->ping())
    throw DataSourceError::connectionFailed("Could not reach Elasticsearch at " + config.host.value_or("?") + ":" +
                                            (config.port ? std::to_string(*config.port) : "?"));
  return connection;
}

}  // namespace orvel
