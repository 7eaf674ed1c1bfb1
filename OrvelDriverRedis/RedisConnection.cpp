/*
 * Translates the key-value interface into Redis commands and checks the shape of the replies
 * before using them. Each call goes through client_, which does the locking, reconnecting and
 * throwing of error replies. Reading a value takes two steps, since the key's type decides which
 * command fetches it; a scan likewise follows its page of keys with one batch of type lookups.
 */
#include "OrvelDriverRedis/RedisConnection.h"

#include <charconv>
#include <utility>
#include <vector>

#include "OrvelDriverKit/DriverError.h"
#include "OrvelDriverRedis/RedisClientSettings.h"
#include "OrvelDriverRedis/RedisValueRead.h"
#include "OrvelDriverRedis/RedisWriteCommand.h"

namespace orvel {
namespace {

// A reply that is not text gives no name, which mapRedisTypeName turns into `none`.
std::optional<std::string> typeName(const RedisReply& reply) {
  if (!reply.isText()) return std::nullopt;
  return reply.text;
}

}  // namespace

RedisConnection::RedisConnection(const ConnectionConfig& config) : client_(RedisClientSettings::from(config)) {
  // Opening the client may send no command at all, when there is no login and the database is 0,
  // so this is what proves that the server answers.
  client_.greet();
}

// The match is exact and case-sensitive. Redis answers "none" for a missing key, which ends at the
// last return together with types not listed here.
KeyValueType RedisConnection::mapRedisTypeName(const std::optional<std::string>& name) {
  if (!name) return KeyValueType::none;
  if (*name == "string") return KeyValueType::string;
  if (*name == "hash") return KeyValueType::hash;
  if (*name == "list") return KeyValueType::list;
  if (*name == "set") return KeyValueType::set;
  if (*name == "zset") return KeyValueType::sortedSet;
  if (*name == "stream") return KeyValueType::stream;
  return KeyValueType::none;
}

void RedisConnection::selectDatabase(int number) { client_.selectDatabase(number); }

KeyValueType RedisConnection::keyType(const std::string& key) {
  return mapRedisTypeName(typeName(client_.command({"TYPE", key})));
}

KeyValueScanPage RedisConnection::scan(const std::string& pattern, const std::optional<std::string>& cursor) {
  std::int64_t start = cursor ? parseWholeDecimal(*cursor).value_or(0) : 0;
  RedisCommand command{"SCAN", std::to_string(start)};
  if (!pattern.empty()) {
    command.push_back("MATCH");
    command.push_back(pattern);
  }
  // COUNT is only a hint to the server, so a page may hold more or fewer keys than this, or none.
  command.push_back("COUNT");
  command.push_back("200");
  RedisReply reply = client_.command(command);

  // A SCAN reply is a pair: the next cursor as text, then the array of keys.
  if (reply.kind != RedisReply::Kind::array || reply.elements.size() != 2 || !reply.elements[0].isText() ||
      reply.elements[1].kind != RedisReply::Kind::array)
    throw DriverError::queryFailed("Unexpected reply from the server to SCAN");
  const std::string& next = reply.elements[0].text;
  std::uint64_t nextValue = 0;
  auto [end, error] = std::from_chars(next.data(), next.data() + next.size(), nextValue);
  if (error != std::errc() || end != next.data() + next.size())
    throw DriverError::queryFailed("Unexpected reply from the server to SCAN");

  // One TYPE per key in scan order, so that types[i] answers lookups[i]. An empty page skips the
  // round trip.
  std::vector<RedisCommand> lookups;
  for (const auto& key : reply.elements[1].elements) {
    if (!key.isText()) throw DriverError::queryFailed("Unexpected reply from the server to SCAN");
    lookups.push_back({"TYPE", key.text});
  }
  KeyValueScanPage page;
  if (!lookups.empty()) {
    std::vector<RedisReply> types = client_.pipeline(lookups);
    // Every reply has been read by now, so failing here leaves the connection in step.
    for (const auto& type : types)
      if (type.kind == RedisReply::Kind::error) throwRedisErrorReply(type);
    page.entries.reserve(types.size());
    // The commands have been sent, so the key can be moved out of its slot after "TYPE". A key
    // that vanished since the scan stays in the page with type `none`.
    for (std::size_t i = 0; i < types.size(); ++i)
      page.entries.push_back({std::move(lookups[i][1]), mapRedisTypeName(typeName(types[i]))});
  }
  // Redis ends an iteration with cursor 0, so no next cursor means the scan is complete. An empty
  // page with a cursor is not the end.
  if (nextValue != 0) page.nextCursor = std::to_string(nextValue);
  return page;
}

KeyValueValue RedisConnection::get(const std::string& key) {
  KeyValueType type = keyType(key);
  auto command = redisReadCommand(type, key);
  // Without a read command for the type, nothing more is sent.
  if (!command) return KeyValueValue::none();
  return decodeRedisValue(type, client_.command(*command));
}

std::optional<double> RedisConnection::ttl(const std::string& key) {
  RedisReply reply = client_.command({"TTL", key});
  if (reply.kind != RedisReply::Kind::integer) throw DriverError::queryFailed("Unexpected reply from the server to TTL");
  // -1: no expiry, -2: no such key.
  if (reply.integer < 0) return std::nullopt;
  // A reply of 0 is kept as 0 and stays distinct from "no expiry".
  return static_cast<double>(reply.integer);
}

// The reply is dropped, since command() already throws an error reply.
void RedisConnection::write(const KeyValueChangeSet& change) { client_.command(redisWriteCommand(change)); }

// Any failure counts as false, including a closed client. After a broken exchange the PING opens a
// new server connection, so true can also mean that reconnecting worked.
bool RedisConnection::ping() {
  try {
    client_.command({"PING"});
    return true;
  } catch (...) {
    return false;
  }
}

void RedisConnection::close() { client_.close(); }

}  // namespace orvel
