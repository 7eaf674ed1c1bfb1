// What the driver derives without a server: client settings, the command of each
// change set, time-to-live conversion and type names.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "OrvelDriverKit/DriverError.h"
#include "OrvelDriverRedis/RedisClientSettings.h"
#include "OrvelDriverRedis/RedisConnection.h"
#include "OrvelDriverRedis/RedisDriver.h"
#include "OrvelDriverRedis/RedisValueRead.h"
#include "OrvelDriverRedis/RedisWriteCommand.h"

using namespace orvel;
using namespace std::string_literals;

// None of these calls opens a connection, so no server is needed.
TEST(RedisDriver, StaticValues) {
  RedisDriver driver;
  EXPECT_EQ(driver.id(), DriverID::redis);
  EXPECT_EQ(driver.displayName(), "Redis");
  auto capabilities = driver.capabilities();
  EXPECT_TRUE(capabilities.write && capabilities.ttl && capabilities.numberedDatabases);
}

TEST(RedisClientSettings, WholeDecimal) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> expected;
  };
  // The whole text has to be a number: one sign and leading zeros are fine, while blanks, a second
  // sign or a fraction give no value. The last two rows sit on either side of the 64-bit limit,
  // where 2^63 - 1 is accepted and 2^63 is refused, not clamped.
  const Case cases[] = {
      {"3", 3}, {"+3", 3}, {"-3", -3}, {"007", 7}, {"", std::nullopt}, {"x", std::nullopt}, {"+", std::nullopt},
      {"-", std::nullopt}, {"+-3", std::nullopt}, {" 3", std::nullopt}, {"3 ", std::nullopt}, {"3.0", std::nullopt},
      {"9223372036854775807", INT64_MAX}, {"9223372036854775808", std::nullopt},
  };
  // The quotes make the blanks in " 3" and "3 " visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(parseWholeDecimal(c.text), c.expected) << '"' << c.text << '"';
}

TEST(RedisClientSettings, FromConfig) {
  ConnectionConfig bare;
  // Set explicitly, so the check for no TLS below does not depend on the default mode of
  // ConnectionConfig.
  bare.tlsMode = TLSMode::disable;
  auto defaults = RedisClientSettings::from(bare);
  EXPECT_EQ(defaults.host, "127.0.0.1");
  EXPECT_EQ(defaults.port, 6379);
  EXPECT_FALSE(defaults.credentials);
  EXPECT_EQ(defaults.database, 0);
  EXPECT_FALSE(defaults.tls);

  struct Case {
    std::optional<std::string> username, password;
    std::optional<std::string> expectedUser;  // none: no AUTH
  };
  // The password decides whether there are credentials at all: a missing or empty one gives none,
  // even with a user name. With a password, a missing or empty user name becomes "default".
  const Case cases[] = {
      {std::nullopt, "pw", "default"}, {"", "pw", "default"}, {"alice", "pw", "alice"},
      {"alice", "", std::nullopt},     {"alice", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ConnectionConfig config = bare;
    config.username = c.username;
    config.password = c.password;
    auto settings = RedisClientSettings::from(config);
    // ASSERT and not EXPECT, because the lines below dereference the credentials when a user is
    // expected.
    ASSERT_EQ(settings.credentials.has_value(), c.expectedUser.has_value()) << c.username.value_or("<none>");
    if (c.expectedUser) {
      EXPECT_EQ(settings.credentials->username, *c.expectedUser);
      EXPECT_EQ(settings.credentials->password, "pw");
    }
  }

  ConnectionConfig elsewhere = bare;
  elsewhere.host = "";
  elsewhere.port = 7000;
  // Not a number, so the database falls back to 0 and no error is raised.
  elsewhere.database = "x";
  elsewhere.tlsMode = TLSMode::require;
  auto settings = RedisClientSettings::from(elsewhere);
  // The default address is for a host that was never set; an empty one that was set is not
  // replaced.
  EXPECT_EQ(settings.host, "");  // kept as given
  EXPECT_EQ(settings.port, 7000);
  EXPECT_EQ(settings.database, 0);
  EXPECT_TRUE(settings.tls);
}

TEST(RedisWriteCommand, OneCommandPerChangeSet) {
  using C = KeyValueChangeSet;
  // Seven bytes with a blank, quotes, a NUL and a byte that is not valid UTF-8. The s suffix keeps
  // what follows the NUL, which a plain C string would lose, so the cases show that keys pass
  // through unquoted and uncut.
  const std::string key = "k \"q\"\0\xff"s;
  struct Case {
    KeyValueChangeSet change;
    RedisCommand expected;
  };
  // Times drop their fraction towards zero (90.9 to 90, -2.5 to -2), while scores keep theirs in
  // the shortest form, so 0.1 stays "0.1". ZADD takes the score before the member, the reverse of
  // the order in the change set.
  const Case cases[] = {
      {C::Set{key, "v", std::nullopt}, {"SET", key, "v"}},
      {C::Set{key, "v", 90.9}, {"SET", key, "v", "EX", "90"}},
      {C::Set{key, "v", 0.5}, {"SET", key, "v", "EX", "0"}},
      {C::Delete{key}, {"DEL", key}},
      {C::Expire{key, 120}, {"EXPIRE", key, "120"}},
      {C::Expire{key, -2.5}, {"EXPIRE", key, "-2"}},
      {C::HashFieldSet{key, "f", "v"}, {"HSET", key, "f", "v"}},
      {C::HashFieldDelete{key, "f"}, {"HDEL", key, "f"}},
      {C::ListPush{key, "v", ListEnd::head}, {"LPUSH", key, "v"}},
      {C::ListPush{key, "v", ListEnd::tail}, {"RPUSH", key, "v"}},
      {C::ListRemove{key, "v"}, {"LREM", key, "0", "v"}},
      {C::SetAdd{key, "m"}, {"SADD", key, "m"}},
      {C::SetRemove{key, "m"}, {"SREM", key, "m"}},
      {C::SortedSetAdd{key, "m", 1.5}, {"ZADD", key, "1.5", "m"}},
      {C::SortedSetAdd{key, "m", -3}, {"ZADD", key, "-3", "m"}},
      {C::SortedSetAdd{key, "m", 0.1}, {"ZADD", key, "0.1", "m"}},
      {C::SortedSetAdd{key, "m", std::numeric_limits<double>::infinity()}, {"ZADD", key, "inf", "m"}},
      {C::SortedSetRemove{key, "m"}, {"ZREM", key, "m"}},
      {C::StreamAdd{key, "f", "v"}, {"XADD", key, "*", "f", "v"}},
  };
  // The command name in the message tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(redisWriteCommand(c.change), c.expected) << c.expected[0];
}

TEST(RedisWriteCommand, RefusesUnsendableTimeToLive) {
  // NaN and both infinities are not finite; 1e19 and -1e19 are finite but lie beyond 2^63, about
  // 9.22e18.
  const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                        1e19, -1e19};
  for (double ttl : bad) {
    // Expire and Set are both tried, since each converts its time in a lambda of its own.
    for (const KeyValueChangeSet& change : {KeyValueChangeSet(KeyValueChangeSet::Expire{"k", ttl}),
                                            KeyValueChangeSet(KeyValueChangeSet::Set{"k", "v", ttl})}) {
      try {
        redisWriteCommand(change);
        // Records the failure and lets the loop go on, so the remaining values are still tried.
        ADD_FAILURE() << "accepted " << ttl;
      } catch (const DriverError& error) {
        EXPECT_EQ(error.kind(), DriverError::Kind::queryFailed);
        EXPECT_NE(error.description().find("Invalid time to live"), std::string::npos) << error.description();
      }
    }
  }
  // Just inside the limit, to show that large values are not refused too early; 9.2e18 is exact as
  // a double, so the integers can be compared.
  EXPECT_EQ(wholeSeconds(9.2e18), 9200000000000000000);
}

TEST(RedisConnection, TypeNames) {
  struct Case {
    std::optional<std::string> reply;
    KeyValueType expected;
  };
  // Names match exactly, including case, so "String" is not a string. Unknown names, such as that
  // of a module's type, and a missing reply all map to none.
  const Case cases[] = {
      {"string", KeyValueType::string}, {"hash", KeyValueType::hash},     {"list", KeyValueType::list},
      {"set", KeyValueType::set},       {"zset", KeyValueType::sortedSet}, {"stream", KeyValueType::stream},
      {"none", KeyValueType::none},     {"ReJSON-RL", KeyValueType::none}, {"String", KeyValueType::none},
      {std::nullopt, KeyValueType::none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RedisConnection::mapRedisTypeName(c.reply), c.expected) << c.reply.value_or("<no reply>");
}

TEST(RedisValueRead, NothingIsReadForMissingKeys) {
  EXPECT_FALSE(redisReadCommand(KeyValueType::none, "k"));
  // A default RedisReply is nil, which is what GET answers when the key vanished between the type
  // check and the read.
  EXPECT_EQ(decodeRedisValue(KeyValueType::string, RedisReply{}), KeyValueValue::none());
}

TEST(RedisValueRead, ReplyOfAnotherShapeIsAnError) {
  RedisReply integer;
  // An integer fits none of the six commands, so each type has to reject it at its first check,
  // before any element is looked at.
  integer.kind = RedisReply::Kind::integer;
  integer.integer = 3;
  for (auto type : {KeyValueType::string, KeyValueType::hash, KeyValueType::list, KeyValueType::set,
                    KeyValueType::sortedSet, KeyValueType::stream}) {
    try {
      decodeRedisValue(type, integer);
      // The type's raw value identifies the case that was wrongly accepted.
      ADD_FAILURE() << rawValue(type);
    } catch (const DriverError& error) {
      // rfind with position 0 matches only at the start, so this checks the prefix; the command
      // name after it differs by type.
      EXPECT_EQ(error.description().rfind("Query failed: Unexpected reply from the server to ", 0), 0u)
          << error.description();
    }
  }
}
