#pragma once
// The one command that applies a key-value change set: one field, member or element per
// command, without conditions or options beyond "EX" for a string's time to live.
#include <cstdint>

#include "OrvelDriverRedis/RedisClient.h"
#include "OrvelKeyValueKit/KeyValueModel.h"

namespace orvel {

// Throws DriverError::queryFailed, before anything is sent, for a time to live that
// cannot be written as whole seconds.
RedisCommand redisWriteCommand(const KeyValueChangeSet& change);

// Seconds with the fraction dropped (towards zero): 90.9 gives 90, -2.5 gives -2. Not a
// finite number, or outside the signed 64-bit range: queryFailed.
std::int64_t wholeSeconds(double ttl);

}  // namespace orvel
