#pragma once
// How a Redis connection reaches its server, derived from a ConnectionConfig.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "OrvelDriverKit/ConnectionConfig.h"

namespace orvel {

struct RedisClientSettings {
  struct Credentials {
    std::string username, password;
  };

  std::string host = "127.0.0.1";
  int port = 6379;
  std::optional<Credentials> credentials;  // none: no AUTH is sent
  std::int64_t database = 0;
  bool tls = false;
  // The connect time-out bounds reaching the server, the login and the first PING;
  // the keep-alive settings go to the socket.
  NetworkTimeouts timeouts;

  // Host and port default to 127.0.0.1:6379 (an empty host is kept as it is). AUTH only
  // with a non-empty password, as "default" when no user name is given. The database
  // text is read with parseWholeDecimal, 0 when it does not read. TLS for every mode but
  // disable.
  static RedisClientSettings from(const ConnectionConfig& config);
};

// An optional sign and at least one digit, nothing else, within the signed 64-bit range.
std::optional<std::int64_t> parseWholeDecimal(std::string_view text);

}  // namespace orvel
