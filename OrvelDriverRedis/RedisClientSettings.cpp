/*
 * Turns a connection profile into the values RedisClient opens a server with, keeping the defaults
 * for absent fields.
 */
#include "OrvelDriverRedis/RedisClientSettings.h"

#include <charconv>

namespace orvel {

std::optional<std::int64_t> parseWholeDecimal(std::string_view text) {
  // from_chars takes a leading "-" but not a "+".
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // Without this check "+-5" would read as -5 once the plus is gone.
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Comparing the end rejects trailing text such as "12x"; overflow arrives as an error code.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

RedisClientSettings RedisClientSettings::from(const ConnectionConfig& config) {
  RedisClientSettings settings;
  if (config.host) settings.host = *config.host;
  if (config.port) settings.port = *config.port;
  if (config.password && !config.password->empty()) {
    // An empty user name counts as none.
    bool named = config.username && !config.username->empty();
    settings.credentials = Credentials{named ? *config.username : "default", *config.password};
  }
  if (config.database) settings.database = parseWholeDecimal(*config.database).value_or(0);
  settings.tls = config.tlsMode != TLSMode::disable;
  settings.timeouts = config.timeouts;
  return settings;
}

}  // namespace orvel
