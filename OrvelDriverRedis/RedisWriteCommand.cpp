/*
 * Turns a change set into the argument list of one Redis command. std::visit runs the lambda for
 * the kind of change held, and both uses of a time to live pass through wholeSeconds, so an
 * unsendable one throws before a command exists.
 */
#include "OrvelDriverRedis/RedisWriteCommand.h"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "OrvelDriverKit/DriverError.h"

namespace orvel {
namespace {

// Merges the lambdas into one callable, with overload resolution choosing among them. There is no
// catch-all, so a change type without a lambda does not compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

std::string secondsText(double ttl) { return std::to_string(wholeSeconds(ttl)); }

}  // namespace

std::int64_t wholeSeconds(double ttl) {
  double whole = std::trunc(ttl);
  // 2^63 is exact as a double; every finite double below it in magnitude converts.
  constexpr double kLimit = 9223372036854775808.0;
  // The bounds differ because -2^63 fits in 64 signed bits and 2^63 does not. The check must
  // precede the cast, which is undefined for NaN, infinities and values out of range.
  if (!std::isfinite(whole) || whole >= kLimit || whole < -kLimit)
    throw DriverError::queryFailed(fmt::format("Invalid time to live: {} seconds is not a whole number of seconds that "
                                               "can be sent to the server",
                                               ttl));
  return static_cast<std::int64_t>(whole);
}

RedisCommand redisWriteCommand(const KeyValueChangeSet& change) {
  using C = KeyValueChangeSet;
  return std::visit(
      Overloaded{
          [](const C::Set& c) {
            RedisCommand command{"SET", c.key, c.value};
            // Without a time to live the option is left out, and a plain SET removes any expiry
            // the key had.
            if (c.ttl) {
              command.push_back("EX");
              command.push_back(secondsText(*c.ttl));
            }
            return command;
          },
          [](const C::Delete& c) { return RedisCommand{"DEL", c.key}; },
          [](const C::Expire& c) { return RedisCommand{"EXPIRE", c.key, secondsText(c.ttl)}; },
          [](const C::HashFieldSet& c) { return RedisCommand{"HSET", c.key, c.field, c.value}; },
          [](const C::HashFieldDelete& c) { return RedisCommand{"HDEL", c.key, c.field}; },
          [](const C::ListPush& c) {
            return RedisCommand{c.end == ListEnd::head ? "LPUSH" : "RPUSH", c.key, c.value};
          },
          [](const C::ListRemove& c) { return RedisCommand{"LREM", c.key, "0", c.value}; },
          [](const C::SetAdd& c) { return RedisCommand{"SADD", c.key, c.member}; },
          [](const C::SetRemove& c) { return RedisCommand{"SREM", c.key, c.member}; },
          // Shortest text that reads back as the same double ("inf" for infinity).
          [](const C::SortedSetAdd& c) { return RedisCommand{"ZADD", c.key, fmt::format("{}", c.score), c.member}; },
          [](const C::SortedSetRemove& c) { return RedisCommand{"ZREM", c.key, c.member}; },
          [](const C::StreamAdd& c) { return RedisCommand{"XADD", c.key, "*", c.field, c.value}; },
      },
      change.change());
}

}  // namespace orvel
