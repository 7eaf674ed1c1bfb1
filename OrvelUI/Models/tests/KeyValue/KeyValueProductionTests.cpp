// The key-value browser's writes through the workspace model on the Redis server of
// scripts/test-services: on a connection marked production every element edit (and a
// key's delete) asks once, showing the command, and a refused write never reaches the
// server; off production the element edits run as they are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "OrvelDriverRedis/RedisClient.h"
#include "OrvelDriverRedis/RedisDriver.h"
#include "OrvelKeyValueKit/KeyValueRegistry.h"
#include "OrvelStore/OrvelStore.h"
#include "OrvelUI/Models/KeyValue/KeyValueBrowserState.h"
#include "OrvelUI/Models/Workspace/WorkspaceDataSources.h"
#include "OrvelUI/Models/tests/Workspace/WorkspaceFixture.h"

namespace orvel::testing {
namespace {

constexpr int kDatabase = 13;  // shared with the browser's own Redis cases, which run one at a time with these

std::string requireEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) throw std::runtime_error(std::string("environment variable ") + name + " is not set");
  return value;
}

// Answers every question with `answer`; keeps what was asked.
class RecordingWriteConfirmer : public DataSourceWriteConfirming {
 public:
  void confirm(const DataSourceDangerLevel& level, const std::string& preview,
               std::function<void(bool)> reply) override {
    {
      std::lock_guard lock(mutex_);
      asked_.emplace_back(level, preview);
    }
    reply(answer);
  }
  std::vector<std::pair<DataSourceDangerLevel, std::string>> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  bool answer = false;

 private:
  std::mutex mutex_;
  std::vector<std::pair<DataSourceDangerLevel, std::string>> asked_;
};

class KeyValueRedisProduction : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    KeyValueRegistry::registerDriver<RedisDriver>();
    WorkspaceDataSources::setDataSourceWriteConfirmer(confirmer_);
    ConnectionConfig config;
    config.driver = DriverID::redis;
    config.host = requireEnv("DIZUVAD_TEST_REDIS_HOST");
    config.port = std::stoi(requireEnv("DIZUVAD_TEST_REDIS_PORT"));
    config.database = std::to_string(kDatabase);
    config.tlsMode = TLSMode::disable;
    auto settings = RedisClientSettings::from(config);
    settings.database = kDatabase;
    raw_ = std::make_unique<RedisClient>(settings);
    key_ = "kv-production:" + Uuid::random().string();
    raw_->command({"HSET", key_, "kept", "1"});
  }
  void TearDown() override {
    raw_->command({"DEL", key_});
    WorkspaceDataSources::setDataSourceWriteConfirmer(nullptr);
    WorkspaceTest::TearDown();
  }

  void connectAs(const std::optional<std::string>& environment) {
    ConnectionProfile profile;
    profile.id = Uuid::random();
    profile.driverID = "redis";
    profile.name = "Cache";
    profile.envColor = environment;
    profile.host = requireEnv("DIZUVAD_TEST_REDIS_HOST");
    profile.port = std::stoi(requireEnv("DIZUVAD_TEST_REDIS_PORT"));
    profile.database = std::to_string(kDatabase);
    profile.tlsMode = "disable";
    model->store()->save(profile);
    model->connection().reloadProfiles();
    connect(profile);
    ASSERT_TRUE(model->connection().keyValueSession());
    ASSERT_EQ(model->connection().keyValueSession()->isProduction, environment == "production");
  }
  // The workspace's write of `change`; its answer.
  std::optional<std::string> write(const KeyValueChangeSet& change) {
    bool answered = false;
    std::optional<std::string> failure;
    model->dataSources().writeKeyValue(change, [&](std::optional<std::string> f) {
      failure = std::move(f);
      answered = true;
    });
    EXPECT_TRUE(pump([&] { return answered; }));
    return failure;
  }
  bool hasField(const std::string& field) { return raw_->command({"HEXISTS", key_, field}).integer == 1; }

  std::shared_ptr<RecordingWriteConfirmer> confirmer_ = std::make_shared<RecordingWriteConfirmer>();
  std::unique_ptr<RedisClient> raw_;
  std::string key_;
};

TEST_F(KeyValueRedisProduction, EveryElementEditAsksOnceAndARefusalSendsNothing) {
  connectAs("production");
  if (HasFatalFailure()) return;
  // Refused: asked once with the command, and the server holds the hash as it was.
  EXPECT_TRUE(write(KeyValueChangeSet::HashFieldSet{key_, "added", "2"}).has_value());
  EXPECT_TRUE(write(KeyValueChangeSet::HashFieldDelete{key_, "kept"}).has_value());
  auto asked = confirmer_->asked();
  ASSERT_EQ(asked.size(), 2u);
  for (const auto& [level, preview] : asked) {
    EXPECT_EQ(level.kind, DataSourceDangerLevel::Kind::confirm);
    EXPECT_EQ(level.reason, DataSourceDangerReason::writeOnProduction);
  }
  EXPECT_NE(asked[0].second.find("HSET"), std::string::npos) << asked[0].second;
  EXPECT_NE(asked[1].second.find("HDEL"), std::string::npos) << asked[1].second;
  EXPECT_FALSE(hasField("added"));
  EXPECT_TRUE(hasField("kept"));

  // A key's delete from the browser asks that one question, not one of its own first.
  KeyValueBrowserActions actions;
  actions.writesAsk = true;
  actions.onWrite = [this](const KeyValueChangeSet& change, KeyValueBrowserActions::TextDone done) {
    model->dataSources().writeKeyValue(change, std::move(done));
  };
  actions.onScan = [](const std::string&, const std::optional<std::string>&, std::function<void(KeyValueScanPage)> done,
                      KeyValueBrowserActions::Failed) { done({}); };
  auto browser = KeyValueBrowserState::make(KeyValueCapabilities{}, kDatabase, actions);
  browser->requestDelete(key_);
  ASSERT_TRUE(pump([&] { return confirmer_->asked().size() == 3; }));
  settle();
  EXPECT_FALSE(browser->pendingDelete());
  EXPECT_NE(confirmer_->asked()[2].second.find("DEL"), std::string::npos);
  EXPECT_EQ(raw_->command({"EXISTS", key_}).integer, 1);

  // Consented: written.
  confirmer_->answer = true;
  EXPECT_EQ(write(KeyValueChangeSet::HashFieldSet{key_, "added", "2"}), std::nullopt);
  EXPECT_TRUE(hasField("added"));
}

TEST_F(KeyValueRedisProduction, OffProductionElementEditsRunAsTheyAre) {
  connectAs(std::nullopt);
  if (HasFatalFailure()) return;
  EXPECT_EQ(write(KeyValueChangeSet::HashFieldSet{key_, "added", "2"}), std::nullopt);
  EXPECT_EQ(write(KeyValueChangeSet::HashFieldDelete{key_, "kept"}), std::nullopt);
  EXPECT_TRUE(confirmer_->asked().empty());
  EXPECT_TRUE(hasField("added"));
  EXPECT_FALSE(hasField("kept"));
}

}  // namespace
}  // namespace orvel::testing
