#pragma once
// The key-value driver for Redis and Valkey servers, registered under `redis`.
#include <memory>
#include <string>

#include "OrvelKeyValueKit/KeyValueDriver.h"

namespace orvel {

class RedisDriver final : public KeyValueDriver {
 public:
  DriverID id() const override { return DriverID::redis; }
  std::string displayName() const override { return "Redis"; }
  KeyValueCapabilities capabilities() const override {
    return {.write = true, .ttl = true, .numberedDatabases = true};
  }
  // A RedisConnection that has answered a ping; its opening error reaches the caller as it is.
  std::shared_ptr<KeyValueConnection> connect(const ConnectionConfig& config) const override;
};

}  // namespace orvel
