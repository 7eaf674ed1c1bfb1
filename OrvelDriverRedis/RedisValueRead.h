#pragma once
// Reading the whole value of one key: the single bounded command for each kind of key
// and the decoding of its reply. Large values come back in part (the first 1000
// elements or one scan batch), never by following a cursor.
#include <optional>
#include <string>

#include "OrvelDriverRedis/RedisClient.h"
#include "OrvelKeyValueKit/KeyValueModel.h"

namespace orvel {

// None for `none`: nothing is read for a key that does not exist.
std::optional<RedisCommand> redisReadCommand(KeyValueType type, const std::string& key);
// The value from the reply to redisReadCommand(type, ...); a reply of another shape
// throws DriverError::queryFailed.
KeyValueValue decodeRedisValue(KeyValueType type, const RedisReply& reply);

}  // namespace orvel
