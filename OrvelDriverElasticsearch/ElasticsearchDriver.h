#pragma once
// The Elasticsearch driver: a search engine reached through its REST API.
#include "OrvelDataSourceKit/DataSourceDriver.h"

namespace orvel {

class ElasticsearchDriver final : public DataSourceDriver {
 public:
  DriverID id() const override { return DriverID::elasticsearch; }
  std::string displayName() const override { return "Elasticsearch"; }
  DataSourceKind kind() const override { return DataSourceKind::search; }
  // Document writes; user management is explained, not offered.
  DataSourceCapabilities capabilities() const override;
  // A connection over a session of its own, returned once the cluster-health request
  // succeeds. Throws connectionFailed: "Missing host", "Invalid host/port", or "Could
  // not reach Elasticsearch at " with the configured host and port ("?" when none).
  std::shared_ptr<DataSourceConnection> connect(const ConnectionConfig& config) const override;
};

}  // namespace orvel
