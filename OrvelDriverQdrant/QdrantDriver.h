#pragma once
// The Qdrant driver: a vector store reached through its REST API.
#include "OrvelDataSourceKit/DataSourceDriver.h"

namespace orvel {

class QdrantDriver final : public DataSourceDriver {
 public:
  DriverID id() const override { return DriverID::qdrant; }
  std::string displayName() const override { return "Qdrant"; }
  DataSourceKind kind() const override { return DataSourceKind::vector; }
  // Writes and vector search over an inferred schema; user management is explained,
  // not offered.
  DataSourceCapabilities capabilities() const override;
  // A connection over a session of its own, returned once the collection list answers.
  // Throws connectionFailed: "Missing host", "Invalid host/port", or "Could not reach
  // Qdrant at " with the configured host and port ("?" when none).
  std::shared_ptr<DataSourceConnection> connect(const ConnectionConfig& config) const override;
};

}  // namespace orvel
