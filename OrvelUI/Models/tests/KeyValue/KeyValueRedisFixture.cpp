/*
 * Runs browser actions against a live Redis server while keeping the blocking calls off the main
 * actor. An action starts detached work, and its result or exception returns as a posted closure
 * that runs when the test pumps the loop. Setup empties both databases through the raw clients
 * before the connection under test opens, so a case starts without keys. Teardown lets detached
 * work finish, delivers the answers it posted, and then closes the sessions and uninstalls the
 * main actor.
 */
#include "OrvelUI/Models/tests/KeyValue/KeyValueRedisFixture.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "OrvelCore/ConnectionManager.h"
#include "OrvelDriverRedis/RedisDriver.h"
#include "OrvelKeyValueKit/KeyValueRegistry.h"
#include "OrvelPlatform/Error.h"
#include "OrvelPlatform/Task.h"
#include "OrvelUI/Models/KeyValue/KeyValueCommandPreview.h"
#include "OrvelPlatform/testing/Patience.h"

namespace orvel::testing {
namespace {

std::string requireEnv(const char* name) {
  const char* value = std::getenv(name);
  // An empty value counts as unset, so a blank host fails here with the variable's name instead of
  // later as a connection error.
  if (!value || !*value) throw std::runtime_error(std::string("environment variable ") + name + " is not set");
  return value;
}

ConnectionConfig serverConfig(int database) {
  ConnectionConfig config;
  config.driver = DriverID::redis;
  config.name = "kv-browser-test";
  config.host = requireEnv("DIZUVAD_TEST_REDIS_HOST");
  config.port = std::stoi(requireEnv("DIZUVAD_TEST_REDIS_PORT"));
  config.database = std::to_string(database);
  config.tlsMode = TLSMode::disable;
  return config;
}

// Runs `work` off the main actor and hands its outcome to the main actor.
template <class T>
void offMain(std::function<T()> work, std::function<void(T)> done, KeyValueBrowserActions::Failed failed) {
  runDetached([work = std::move(work), done = std::move(done), failed = std::move(failed)] {
    try {
      T result = work();
      // The closure copies the result because it runs later, after this frame is gone.
      MainActor::post([done, result] { done(result); });
    } catch (...) {
      // The exception_ptr keeps the exception alive after the handler ends, until the posted
      // closure has passed it on.
      auto error = std::current_exception();
      MainActor::post([failed, error] { failed(error); });
    }
  });
}

}  // namespace

void KeyValueRedisTest::SetUp() {
  loop = TestMainLoop::install();
  KeyValueRegistry::registerDriver<RedisDriver>();
  for (int database : {firstDatabase, secondDatabase}) {
    auto settings = RedisClientSettings::from(serverConfig(database));
    settings.database = database;
    (database == firstDatabase ? first_ : second_) = std::make_unique<RedisClient>(settings);
    // FLUSHDB clears just the selected database. The raw client must already be assigned, since
    // redis() sends through it.
    redis(database, {"FLUSHDB"});
  }
  connection = connect(firstDatabase);
}

void KeyValueRedisTest::TearDown() {
  // Detached work posts its answer as its last step, so waiting comes first and runPending then
  // finds those answers queued.
  ASSERT_TRUE(waitForDetachedWork(orvel::testing::kPatience));
  loop->runPending();
  for (const auto& id : sessions_) ConnectionManager::shared().close(id);
  MainActor::uninstall();
}

std::shared_ptr<KeyValueConnection> KeyValueRedisTest::connect(int database) {
  auto session = ConnectionManager::shared().openKeyValue(serverConfig(database), std::nullopt, false);
  sessions_.push_back(session.id);
  // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
  EXPECT_EQ(session.database, database);
  return session.connection;
}

KeyValueBrowserActions KeyValueRedisTest::actionsFor(std::shared_ptr<KeyValueConnection> connection) {
  KeyValueBrowserActions actions;
  actions.onScan = [connection](const std::string& pattern, const std::optional<std::string>& cursor,
                                std::function<void(KeyValueScanPage)> done, KeyValueBrowserActions::Failed failed) {
    // [=] copies pattern and cursor, which are references to the caller's values and may be gone
    // when the work runs.
    offMain<KeyValueScanPage>([=] { return connection->scan(pattern, cursor); }, done, failed);
  };
  actions.onGet = [connection](const std::string& key, std::function<void(KeyValueValue)> done,
                               KeyValueBrowserActions::Failed failed) {
    offMain<KeyValueValue>([=] { return connection->get(key); }, done, failed);
  };
  // This action has no failure callback, so an exception arrives as nullopt, the same answer as
  // when ttl itself returns nullopt.
  actions.onTTL = [connection](const std::string& key, std::function<void(std::optional<double>)> done) {
    offMain<std::optional<double>>([=] { return connection->ttl(key); }, done,
                                   [done](std::exception_ptr) { done(std::nullopt); });
  };
  actions.preview = KeyValueCommandPreview::render;
  // Adapts work without a result to a text answer: nullopt means it succeeded, a string describes
  // the error.
  auto answer = [](std::function<void()> work, KeyValueBrowserActions::TextDone done) {
    offMain<std::optional<std::string>>(
        [work] {
          work();
          return std::optional<std::string>();
        },
        done, [done](std::exception_ptr error) { done(errorDescription(error)); });
  };
  actions.onWrite = [connection, answer](const KeyValueChangeSet& change, KeyValueBrowserActions::TextDone done) {
    answer([connection, change] { connection->write(change); }, done);
  };
  actions.onSelectDatabase = [this, connection, answer](int number, KeyValueBrowserActions::TextDone done) {
    // Counted when the call is made, so a selection that fails counts too and the test needn't
    // pump to see it.
    ++selectCalls;
    answer([connection, number] { connection->selectDatabase(number); }, done);
  };
  return actions;
}

RedisReply KeyValueRedisTest::redis(int database, const RedisCommand& command) {
  return (database == firstDatabase ? first_ : second_)->command(command);
}

bool KeyValueRedisTest::pump(const std::function<bool()>& done) { return loop->runUntil(done); }

}  // namespace orvel::testing
