/*
 * Chooses the read command for a key's type and turns the reply into a KeyValueValue.
 * redisReadCommand and decodeRedisValue must stay in step, because the command chosen by the first
 * fixes the reply shape that the second insists on. The helpers check kind and size before
 * elements are used, and a mismatch throws with the command's name.
 */
#include "OrvelDriverRedis/RedisValueRead.h"

#include <charconv>
#include <utility>
#include <vector>

#include "OrvelDriverKit/DriverError.h"

namespace orvel {
namespace {

[[noreturn]] void unexpected(const char* command) {
  throw DriverError::queryFailed(std::string("Unexpected reply from the server to ") + command);
}

// The result refers into the reply and is valid only as long as that reply lives.
const std::string& text(const RedisReply& reply, const char* command) {
  if (!reply.isText()) unexpected(command);
  return reply.text;
}

const std::vector<RedisReply>& array(const RedisReply& reply, const char* command) {
  if (reply.kind != RedisReply::Kind::array) unexpected(command);
  return reply.elements;
}

std::vector<std::string> texts(const RedisReply& reply, const char* command) {
  std::vector<std::string> result;
  for (const auto& element : array(reply, command)) result.push_back(text(element, command));
  return result;
}

// The elements of the one batch of an HSCAN, SSCAN or ZSCAN reply: [cursor, [elements]].
const RedisReply& scanBatch(const RedisReply& reply, const char* command) {
  const auto& parts = array(reply, command);
  if (parts.size() != 2) unexpected(command);
  // The cursor in parts[0] is dropped: ["17", ["a", "b"]] yields ["a", "b"].
  return parts[1];
}

// Field, value, field, value ... as a map; of a repeated field the last value stays.
std::map<std::string, std::string> pairs(const RedisReply& reply, const char* command) {
  const auto& elements = array(reply, command);
  // An even count keeps elements[i + 1] in range in the loop below.
  if (elements.size() % 2 != 0) unexpected(command);
  std::map<std::string, std::string> result;
  for (std::size_t i = 0; i < elements.size(); i += 2)
    result.insert_or_assign(text(elements[i], command), text(elements[i + 1], command));
  return result;
}

double score(const std::string& written) {
  // Scores come as the server writes them, "inf" and "-inf" included.
  double value = 0;
  std::string_view view = written;
  // from_chars accepts a leading minus but no plus, so "+5" is parsed as "5".
  if (view.starts_with('+')) view.remove_prefix(1);
  auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  // The whole text must be used up: "1.5x" parses as 1.5 but stops before the x, and is refused.
  if (error != std::errc() || end != view.data() + view.size()) unexpected("ZSCAN");
  return value;
}

}  // namespace

std::optional<RedisCommand> redisReadCommand(KeyValueType type, const std::string& key) {
  switch (type) {
    case KeyValueType::string: return RedisCommand{"GET", key};
    // For the scan commands COUNT is a hint about work per step, so a batch may hold more or fewer
    // than 1000 elements.
    case KeyValueType::hash: return RedisCommand{"HSCAN", key, "0", "COUNT", "1000"};
    // Both ends are inclusive, so 0 to 999 is 1000 elements.
    case KeyValueType::list: return RedisCommand{"LRANGE", key, "0", "999"};
    case KeyValueType::set: return RedisCommand{"SSCAN", key, "0", "COUNT", "1000"};
    case KeyValueType::sortedSet: return RedisCommand{"ZSCAN", key, "0", "COUNT", "1000"};
    // "-" and "+" are the lowest and highest entry IDs; here COUNT is a firm limit.
    case KeyValueType::stream: return RedisCommand{"XRANGE", key, "-", "+", "COUNT", "1000"};
    case KeyValueType::none: return std::nullopt;
  }
  // Reached only by a value outside the enumerators. Leaving out a default case lets compilers
  // warn when a new type is not handled.
  return std::nullopt;
}

KeyValueValue decodeRedisValue(KeyValueType type, const RedisReply& reply) {
  switch (type) {
    case KeyValueType::string:
      // Null when the key went away after its type was read.
      if (reply.kind == RedisReply::Kind::nil) return KeyValueValue::none();
      return KeyValueValue::string(text(reply, "GET"));
    case KeyValueType::hash: return KeyValueValue::hash(pairs(scanBatch(reply, "HSCAN"), "HSCAN"));
    case KeyValueType::list: return KeyValueValue::list(texts(reply, "LRANGE"));
    case KeyValueType::set: return KeyValueValue::set(texts(scanBatch(reply, "SSCAN"), "SSCAN"));
    case KeyValueType::sortedSet: {
      const auto& elements = array(scanBatch(reply, "ZSCAN"), "ZSCAN");
      // Members and scores alternate: ["a", "1", "b", "2.5"] becomes two members, a with 1 and b
      // with 2.5.
      if (elements.size() % 2 != 0) unexpected("ZSCAN");
      std::vector<SortedSetMember> members;
      members.reserve(elements.size() / 2);
      for (std::size_t i = 0; i < elements.size(); i += 2)
        members.push_back({text(elements[i], "ZSCAN"), score(text(elements[i + 1], "ZSCAN"))});
      return KeyValueValue::sortedSet(std::move(members));
    }
    case KeyValueType::stream: {
      std::vector<KeyValueStreamEntry> entries;
      for (const auto& entry : array(reply, "XRANGE")) {
        const auto& parts = array(entry, "XRANGE");
        if (parts.size() != 2) unexpected("XRANGE");
        // An entry is [id, [field, value, ...]]; a field repeated within it keeps its last value.
        entries.push_back({text(parts[0], "XRANGE"), pairs(parts[1], "XRANGE")});
      }
      return KeyValueValue::stream(std::move(entries));
    }
    case KeyValueType::none: return KeyValueValue::none();
  }
  return KeyValueValue::none();
}

}  // namespace orvel
