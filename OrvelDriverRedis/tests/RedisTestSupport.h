#pragma once
// What the Redis tests share: the test server from the environment (a missing variable
// fails the test), a plain client for setting up and inspecting keys, and key names
// that keep each test to its own keys.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "OrvelDriverRedis/RedisClient.h"
#include "OrvelDriverRedis/RedisConnection.h"

namespace orvel::testing {

inline std::string requireEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) throw std::runtime_error(std::string("environment variable ") + name + " is not set");
  return value;
}

inline ConnectionConfig serverConfig(std::optional<std::string> database = std::nullopt) {
  ConnectionConfig config;
  config.driver = DriverID::redis;
  config.name = "test";
  config.host = requireEnv("DIZUVAD_TEST_REDIS_HOST");
  config.port = std::stoi(requireEnv("DIZUVAD_TEST_REDIS_PORT"));
  config.database = std::move(database);
  config.tlsMode = TLSMode::disable;
  return config;
}

inline std::shared_ptr<RedisConnection> openServer(int database) {
  return std::make_shared<RedisConnection>(serverConfig(std::to_string(database)));
}

// A client of its own on `database`, for arranging and checking what the tests read.
inline std::unique_ptr<RedisClient> rawClient(int database) {
  auto settings = RedisClientSettings::from(serverConfig());
  settings.database = database;
  return std::make_unique<RedisClient>(settings);
}

// A key prefix unique to the running test.
inline std::string testPrefix() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("orvel-redis-test:") + info->test_suite_name() + "." + info->name() + ":";
}

// Removes every key under `prefix` in the client's database.
inline void deleteKeys(RedisClient& client, const std::string& prefix) {
  std::string cursor = "0";
  do {
    RedisReply reply = client.command({"SCAN", cursor, "MATCH", prefix + "*", "COUNT", "1000"});
    cursor = reply.elements[0].text;
    for (const auto& key : reply.elements[1].elements) client.command({"DEL", key.text});
  } while (cursor != "0");
}

// A loopback port that nothing listens on: bound once, then released.
inline int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace orvel::testing
