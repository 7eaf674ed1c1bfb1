#pragma once
// The MongoDB driver: a document store reached through the program's own wire client.
#include "OrvelDataSourceKit/DataSourceDriver.h"

namespace orvel {

class MongoDriver final : public DataSourceDriver {
 public:
  DriverID id() const override { return DriverID::mongodb; }
  std::string displayName() const override { return "MongoDB"; }
  DataSourceKind kind() const override { return DataSourceKind::document; }
  // Writes and user management; no declared schema, no vector search.
  DataSourceCapabilities capabilities() const override;
  // Finds the primary, logs in when a user name is set, and returns the open
  // MongoConnection. Every failure is a DataSourceError: a failed login that is not one
  // already becomes connectionFailed with its description.
  std::shared_ptr<DataSourceConnection> connect(const ConnectionConfig& config) const override;
};

}  // namespace orvel
