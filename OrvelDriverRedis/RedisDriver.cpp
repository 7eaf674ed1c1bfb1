/*
 * Hands back a fully opened RedisConnection, since construction does the connecting and any
 * failure.
 */
#include "OrvelDriverRedis/RedisDriver.h"

#include "OrvelDriverRedis/RedisConnection.h"

namespace orvel {

std::shared_ptr<KeyValueConnection> RedisDriver::connect(const ConnectionConfig& config) const {
  return std::make_shared<RedisConnection>(config);
}

}  // namespace orvel
