#pragma once
// An open connection to a Redis or Valkey server: database selection, key scans with
// their types, bounded value reads, time to live, single-key writes, ping and close.
//
// Every call goes to the server through the connection's one RedisClient, whose mutex
// serialises them; the connection keeps no cache. Keys, values and every text of a reply
// are the bytes the server holds, unchanged, so a key read from a scan can always be
// addressed again. Failures are the client's DriverError values.
#include <memory>
#include <optional>
#include <string>

#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelDriverRedis/RedisClient.h"
#include "OrvelKeyValueKit/KeyValueDriver.h"

namespace orvel {

class RedisConnection final : public KeyValueConnection {
 public:
  // Connects and pings; throws the client's error when the server does not answer.
  explicit RedisConnection(const ConnectionConfig& config);

  void selectDatabase(int number) override;
  // "SCAN" with "MATCH" only for a non-empty pattern and "COUNT" "200"; a cursor that is
  // absent, empty or not a number starts the scan over. The page's types are read in one
  // pipelined round trip and keep the scan's order.
  KeyValueScanPage scan(const std::string& pattern, const std::optional<std::string>& cursor) override;
  KeyValueValue get(const std::string& key) override;
  // Whole seconds.
  std::optional<double> ttl(const std::string& key) override;
  void write(const KeyValueChangeSet& change) override;
  // A command in flight runs to its end or to the client's time-out.
  void cancelCurrentQuery() override {}
  bool ping() override;
  void close() override;

  // The "TYPE" reply as a key type; no reply or a name outside the six is `none`.
  static KeyValueType mapRedisTypeName(const std::optional<std::string>& name);

 private:
  KeyValueType keyType(const std::string& key);

  RedisClient client_;
};

}  // namespace orvel
