#pragma once
// DynamoDB as a SQL-family engine whose statements are PartiQL.
#include "OrvelDriverKit/DatabaseDriver.h"

namespace orvel {

class DynamoDBDriver final : public DatabaseDriver {
 public:
  DriverID id() const override { return DriverID::dynamodb; }
  std::string displayName() const override { return "DynamoDB"; }
  Capabilities capabilities() const override;
  const SQLDialect& dialect() const override;
  // Every connection gets an HTTP session of its own.
  std::shared_ptr<DriverConnection> connect(const ConnectionConfig& config) const override;
};

}  // namespace orvel
