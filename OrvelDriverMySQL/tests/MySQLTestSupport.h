#pragma once
// What the MySQL tests share: the test server's address from the environment (a
// missing variable fails the test), and collecting a result stream.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "OrvelDriverMySQL/MySQLDriverConnection.h"
#include "OrvelPlatform/testing/Patience.h"

namespace orvel::testing {

inline std::string requireEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) throw std::runtime_error(std::string("environment variable ") + name + " is not set");
  return value;
}

inline ConnectionConfig serverConfig() {
  ConnectionConfig config;
  config.driver = DriverID::mysql;
  config.name = "test";
  config.host = requireEnv("DIZUVAD_TEST_MYSQL_HOST");
  config.port = std::stoi(requireEnv("DIZUVAD_TEST_MYSQL_PORT"));
  config.username = requireEnv("DIZUVAD_TEST_MYSQL_USER");
  config.password = requireEnv("DIZUVAD_TEST_MYSQL_PASSWORD");
  config.database = requireEnv("DIZUVAD_TEST_MYSQL_DATABASE");
  config.tlsMode = TLSMode::disable;
  return config;
}

inline std::shared_ptr<MySQLDriverConnection> openServer() { return MySQLDriverConnection::open(serverConfig()); }

// Everything a stream delivered, in order.
struct Collected {
  std::vector<std::vector<ColumnMeta>> columnEvents;
  std::vector<std::size_t> batchSizes;
  std::vector<Row> rows;
  int completions = 0;
  QueryStats stats;
  std::vector<char> order;  // 'c'olumns, 'r'ows, 'k' complete
};

// Reads the stream to its end into `c`; a failure is rethrown with `c` kept.
inline void collectInto(Stream<ResultEvent> stream, Collected& c) {
  while (auto event = stream.next()) {
    switch (event->kind()) {
      case ResultEvent::Kind::columns:
        c.columnEvents.push_back(event->columnList());
        c.order.push_back('c');
        break;
      case ResultEvent::Kind::rows:
        c.batchSizes.push_back(event->rowBatch().size());
        for (auto& row : event->rowBatch()) c.rows.push_back(row);
        c.order.push_back('r');
        break;
      case ResultEvent::Kind::complete:
        ++c.completions;
        c.stats = event->stats();
        c.order.push_back('k');
        break;
    }
  }
}

inline Collected collect(Stream<ResultEvent> stream) {
  Collected c;
  collectInto(std::move(stream), c);
  return c;
}

// The error a stream ends with; fails the test when it ends normally.
inline DriverError collectError(Stream<ResultEvent> stream, Collected* events = nullptr) {
  Collected local;
  Collected& c = events ? *events : local;
  try {
    collectInto(std::move(stream), c);
  } catch (const DriverError& error) {
    return error;
  }
  ADD_FAILURE() << "the stream ended without an error";
  return DriverError::queryFailed("no error");
}

// Polls `condition` every 50 ms for up to `limit`; true as soon as it holds.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = orvel::testing::kPatience) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

}  // namespace orvel::testing
