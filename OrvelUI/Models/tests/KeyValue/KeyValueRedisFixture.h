#pragma once
// The key-value browser's models against the Redis server of scripts/test-services: a
// real connection behind browser actions that answer on the main actor, as the workspace
// model's do, a raw client for arranging and checking keys, and a main loop the test
// pumps. A missing server variable fails the test.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OrvelDriverRedis/RedisClient.h"
#include "OrvelKeyValueKit/KeyValueDriver.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelUI/Models/KeyValue/KeyValueBrowserActions.h"

namespace orvel::testing {

class KeyValueRedisTest : public ::testing::Test {
 protected:
  // Two databases of the test server that the cases may empty (the driver's own tests use 12).
  static constexpr int firstDatabase = 13;
  static constexpr int secondDatabase = 14;

  void SetUp() override;
  void TearDown() override;

  // A connection on `database`, opened as a key-value session by ConnectionManager.
  std::shared_ptr<KeyValueConnection> connect(int database);
  // Actions over `connection`: each call runs off the main actor and answers through
  // MainActor::post, preview is KeyValueCommandPreview::render.
  KeyValueBrowserActions actionsFor(std::shared_ptr<KeyValueConnection> connection);
  // A command on the raw client of `database`.
  RedisReply redis(int database, const RedisCommand& command);
  // Pumps the main loop until `done` holds (10 s at most).
  bool pump(const std::function<bool()>& done);

  std::shared_ptr<TestMainLoop> loop;
  std::shared_ptr<KeyValueConnection> connection;  // on firstDatabase
  std::atomic<int> selectCalls{0};

 private:
  std::unique_ptr<RedisClient> first_, second_;
  std::vector<Uuid> sessions_;  // closed by TearDown
};

}  // namespace orvel::testing
