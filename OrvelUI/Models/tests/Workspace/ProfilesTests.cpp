// The connection list: grouping and order, saving with secrets, duplicating, deleting.
#include <cstdlib>

#include "OrvelDataSourceKit/DataSourceRegistry.h"
#include "OrvelDriverElasticsearch/ElasticsearchDriver.h"
#include "OrvelKeyValueKit/KeyValueRegistry.h"
#include "OrvelPlatform/testing/ScriptedFixture.h"
#include "OrvelUI/Models/tests/Workspace/WorkspaceFixture.h"

namespace orvel::testing {
namespace {

using Kind = KeychainService::SecretKind;

class Profiles : public WorkspaceTest {
 protected:
  ConnectionProfile stored(const std::string& name, std::optional<std::string> group, std::int64_t order, int age) {
    auto profile = sqliteProfile("/nowhere.sqlite", name);
    profile.groupName = std::move(group);
    profile.sortOrder = order;
    profile.createdAt = std::chrono::system_clock::now() - std::chrono::hours(100 - age);
    model->store()->save(profile);
    return profile;
  }
  std::vector<std::string> names(const ConnectionGroup& g) {
    std::vector<std::string> out;
    for (const auto& p : g.profiles) out.push_back(p.name);
    return out;
  }
};

TEST_F(Profiles, GroupsComeUngroupedFirstThenByCodePointsAndProfilesBySortOrder) {
  stored("b2", "b", 2, 1);
  stored("A1", "A", 1, 2);
  stored("free", std::nullopt, 0, 3);
  stored("b1 older", "b", 1, 4);
  stored("b1 newer", "b", 1, 5);
  model->connection().reloadProfiles();
  auto groups = model->connection().connectionGroups();
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_FALSE(groups[0].name);
  EXPECT_EQ(groups[1].name, "A");
  EXPECT_EQ(groups[2].name, "b");
  EXPECT_EQ(names(groups[2]), (std::vector<std::string>{"b1 older", "b1 newer", "b2"}));
}

TEST_F(Profiles, SavingWritesOnlyThePresentSecrets) {
  auto profile = sqliteProfile("/x.sqlite");
  bool saved = false;
  model->connection().save(profile, ConnectionSecrets{"pw", std::nullopt, "pp", std::nullopt}, [&] { saved = true; });
  ASSERT_TRUE(pump([&] { return saved; }));
  EXPECT_EQ(model->connection().profiles().size(), 1u);
  EXPECT_EQ(secrets->stored(Kind::database, profile.id), "pw");
  EXPECT_EQ(secrets->stored(Kind::sshPassphrase, profile.id), "pp");
  EXPECT_FALSE(secrets->stored(Kind::ssh, profile.id));
}

TEST_F(Profiles, ADuplicateIsNamedSortedLastAndConnectsWithTheCopiedSecrets) {
  auto file = makeDatabase("dup.sqlite", "CREATE TABLE t (x);");
  auto original = sqliteProfile(file, "Prod");
  original.sortOrder = 7;
  model->store()->save(original);
  model->connection().reloadProfiles();
  secrets->savePassword("copied", Kind::database, original.id);
  secrets->slowDownReads(original.id, std::chrono::milliseconds(200));

  model->connection().duplicate(original);
  ASSERT_EQ(model->connection().profiles().size(), 2u);
  auto copy = model->connection().profiles().back();
  EXPECT_EQ(copy.name, "Prod copy");
  EXPECT_EQ(copy.sortOrder, 8);
  EXPECT_NE(copy.id, original.id);
  EXPECT_TRUE(model->connection().isCopyingSecrets(copy.id));

  connect(copy);
  ASSERT_TRUE(model->connection().session());
  EXPECT_EQ(model->connection().session()->config.password, "copied");
  EXPECT_TRUE(pump([&] { return !model->connection().isCopyingSecrets(copy.id); }));

  model->connection().duplicate(copy);
  EXPECT_EQ(model->connection().profiles().back().name, "Prod copy copy");
}

namespace {
// The password each connection of the document and key-value families was opened with.
std::vector<std::optional<std::string>>& passwordsSeen() {
  static std::vector<std::optional<std::string>> seen;
  return seen;
}

class QuietDocuments : public DataSourceConnection {
 public:
  std::vector<CollectionRef> listCollections() override { return {}; }
  void createCollection(const CollectionRef&, const OrvelDocument&) override {}
  Stream<DataSourceEvent> query(DataSourceQuery) override {
    return Stream<DataSourceEvent>::failing(DataSourceError::cancelled());
  }
  DataSourceWriteResult write(const DataSourceChangeSet&) override { return {}; }
  void cancelCurrentQuery() override {}
  std::shared_ptr<DataSourceIntrospector> introspector() override { return nullptr; }
  bool ping() override { return true; }
  void close() override {}
};
class PasswordDocumentDriver : public DataSourceDriver {
 public:
  DriverID id() const override { return DriverID::mongodb; }
  std::string displayName() const override { return "MongoDB"; }
  DataSourceKind kind() const override { return DataSourceKind::document; }
  DataSourceCapabilities capabilities() const override { return {}; }
  std::shared_ptr<DataSourceConnection> connect(const ConnectionConfig& config) const override {
    passwordsSeen().push_back(config.password);
    return std::make_shared<QuietDocuments>();
  }
};

class QuietKeys : public KeyValueConnection {
 public:
  void selectDatabase(int) override {}
  KeyValueScanPage scan(const std::string&, const std::optional<std::string>&) override { return {}; }
  KeyValueValue get(const std::string&) override { return {}; }
  std::optional<double> ttl(const std::string&) override { return std::nullopt; }
  void write(const KeyValueChangeSet&) override {}
  void cancelCurrentQuery() override {}
  bool ping() override { return true; }
  void close() override {}
};
class PasswordKeyDriver : public KeyValueDriver {
 public:
  DriverID id() const override { return DriverID::redis; }
  std::string displayName() const override { return "Redis"; }
  KeyValueCapabilities capabilities() const override { return {}; }
  std::shared_ptr<KeyValueConnection> connect(const ConnectionConfig& config) const override {
    passwordsSeen().push_back(config.password);
    return std::make_shared<QuietKeys>();
  }
};
}  // namespace

TEST_F(Profiles, EveryFamilyWaitsForTheCopiedSecretsOfADuplicate) {
  DataSourceRegistry::registerDriver<PasswordDocumentDriver>();
  KeyValueRegistry::registerDriver<PasswordKeyDriver>();
  for (const std::string driverID : {"mongodb", "redis"}) {
    SCOPED_TRACE(driverID);
    passwordsSeen().clear();
    auto original = sqliteProfile("", driverID);
    original.driverID = driverID;
    original.host = "127.0.0.1";
    model->store()->save(original);
    model->connection().reloadProfiles();
    secrets->savePassword("copied", Kind::database, original.id);
    secrets->slowDownReads(original.id, std::chrono::milliseconds(200));

    model->connection().duplicate(original);
    auto copy = model->connection().profiles().back();
    ASSERT_TRUE(model->connection().isCopyingSecrets(copy.id));
    connect(copy);
    EXPECT_EQ(model->connection().activeProfileID(), copy.id) << model->connection().errorMessage().value_or("");
    EXPECT_EQ(passwordsSeen(), (std::vector<std::optional<std::string>>{"copied"}));
    EXPECT_TRUE(pump([&] { return !model->connection().isCopyingSecrets(copy.id); }));
  }
}

TEST_F(Profiles, DeletingTheConnectedProfileDisconnectsAndDropsItsSecrets) {
  auto file = makeDatabase("del.sqlite", "CREATE TABLE t (x);");
  auto connected = sqliteProfile(file, "Connected");
  auto other = sqliteProfile(file, "Other");
  model->store()->save(connected);
  model->store()->save(other);
  model->connection().reloadProfiles();
  secrets->savePassword("s", Kind::database, other.id);
  connect(connected);
  model->tabs().newEditorTab("");

  bool deleted = false;
  model->connection().deleteProfile(other, [&] { deleted = true; });
  ASSERT_TRUE(pump([&] { return deleted; }));
  EXPECT_TRUE(model->connection().session());
  EXPECT_FALSE(secrets->stored(Kind::database, other.id));

  deleted = false;
  model->connection().deleteProfile(connected, [&] { deleted = true; });
  ASSERT_TRUE(pump([&] { return deleted; }));
  EXPECT_FALSE(model->connection().session());
  EXPECT_TRUE(model->tabs().tabs().empty());
  EXPECT_TRUE(model->connection().profiles().empty());
}

TEST_F(Profiles, MovingWithinAGroupRenumbersItFromZero) {
  stored("one", std::nullopt, 5, 1);
  stored("two", std::nullopt, 6, 2);
  stored("three", std::nullopt, 7, 3);
  stored("grouped", "G", 0, 4);
  model->connection().reloadProfiles();
  model->connection().moveProfiles(std::nullopt, {0}, 3);
  auto groups = model->connection().connectionGroups();
  EXPECT_EQ(names(groups[0]), (std::vector<std::string>{"two", "three", "one"}));
  for (std::size_t i = 0; i < groups[0].profiles.size(); ++i) {
    EXPECT_EQ(groups[0].profiles[i].sortOrder, static_cast<std::int64_t>(i));
  }
  EXPECT_EQ(groups[1].profiles[0].sortOrder, 0);
}

TEST(WorkspaceStore, AStoreThatCannotOpenIsThrownForAPath) {
  EXPECT_THROW(WorkspaceViewModel::make("/proc/no/such/dir/store.sqlite"), StoreError);
}

// A search engine that asks for an API key: the copied key reaches the connection only
// when the connect waits for the copy.
TEST_F(Profiles, ConnectingToADocumentStoreCopyWaitsForItsSecrets) {
  DataSourceRegistry::registerDriver<ElasticsearchDriver>();
  ScriptedFixture search(ORVEL_PYTHON3, ORVEL_ES_FIXTURE, {{"apiKey", "copied-key"}}, "Elasticsearch");
  ConnectionProfile original;
  original.id = Uuid::random();
  original.driverID = "elasticsearch";
  original.name = "Search";
  original.host = "127.0.0.1";
  original.port = search.port();
  original.tlsMode = "disable";
  original.elasticsearchAPIKeyEnabled = true;
  model->store()->save(original);
  model->connection().reloadProfiles();
  secrets->savePassword("copied-key", Kind::elasticsearchAPIKey, original.id);
  secrets->slowDownReads(original.id, std::chrono::milliseconds(300));

  model->connection().duplicate(original);
  auto copy = model->connection().profiles().back();
  ASSERT_TRUE(model->connection().isCopyingSecrets(copy.id));
  bool done = false;
  model->connection().connectDataSource(copy, false, [&] { done = true; });
  ASSERT_TRUE(pump([&] { return done; }));
  EXPECT_EQ(model->connection().errorMessage(), std::nullopt) << model->connection().errorMessage().value_or("");
  EXPECT_TRUE(model->connection().dataSourceSession());
}

}  // namespace
}  // namespace orvel::testing
