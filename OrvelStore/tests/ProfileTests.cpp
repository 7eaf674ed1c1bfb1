// Connection profiles: the record, its table, and the configuration made from it.
#include <gtest/gtest.h>

#include <unordered_set>

#include "OrvelStore/ConnectionSecrets.h"
#include "OrvelStore/OrvelStore.h"
#include "TestSupport.h"

namespace orvel {
namespace {

using test::dateAt;
using test::queryRaw;

// Checks how connection profiles are stored and how a profile and its secrets become connection
// settings. The store tests save profiles to an in-memory database and compare whole records from
// the list, so order matters as well as content. The MakeConfig tests need no store: they change a
// few fields and convert the profile directly. By default all four secrets are supplied there, so
// a secret that is absent from the result was dropped by the conversion and was not missing from
// the input.
ConnectionProfile profile(std::string name, std::int64_t sortOrder, std::int64_t createdMs) {
  ConnectionProfile p;
  p.id = Uuid::random();
  p.driverID = "postgres";
  p.name = std::move(name);
  p.sortOrder = sortOrder;
  p.createdAt = dateAt(createdMs);
  return p;
}

// The text and port values differ from one another, so two swapped columns or settings would break
// a comparison. A new profile field should be set here too, or the round trip would only cover its
// default.
ConnectionProfile everyFieldSet() {
  ConnectionProfile p = profile("Full", 7, 1);
  p.groupName = "Group";
  p.envColor = "production";
  p.filePath = "/tmp/x.db";
  p.host = "db.local";
  p.port = 6543;
  p.username = "alice";
  p.database = "shop";
  p.tlsMode = "verifyFull";
  p.tlsCACertPath = "/ca.pem";
  p.tlsClientCertPath = "/cert.pem";
  p.tlsClientKeyPath = "/key.pem";
  p.mongoAdditionalHosts = "a:1,b:2";
  p.mongoReplicaSet = "rs0";
  p.mongoAuthSource = "admin";
  p.elasticsearchAPIKeyEnabled = true;
  p.sshEnabled = true;
  p.sshHost = "bastion";
  p.sshPort = 2222;
  p.sshUsername = "bob";
  p.sshKeyPath = "/id_ed25519";
  p.historyEnabled = false;
  return p;
}

TEST(Profiles, RoundTripEveryFieldWithTheIdAsABlob) {
  OrvelStore store(":memory:");
  auto full = everyFieldSet();
  auto sparse = profile("Sparse", 8, 2);
  // Sort orders 7 and 8 fix the list order, which is what lets all[0] be compared with this
  // record.
  store.save(full);
  store.save(sparse);
  auto all = store.allProfiles();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], full);
  EXPECT_EQ(all[1], sparse);
  // Records that compare equal must hash equal, or unordered containers would fail to find them.
  EXPECT_EQ(std::hash<ConnectionProfile>{}(all[0]), std::hash<ConnectionProfile>{}(full));
  // Comparing records cannot show the column format, so SQLite is asked directly. The id takes 16
  // raw bytes, where its text form would take 36 characters, and an unset group is NULL and not
  // empty text.
  auto types = queryRaw(store, "SELECT typeof(id) AS t, length(id) AS n, typeof(groupName) AS g FROM connection_profile "
                               "WHERE name = 'Sparse'");
  EXPECT_EQ(types.at(0).get<std::string>("t"), "blob");
  EXPECT_EQ(types.at(0).get<std::int64_t>("n"), 16);
  EXPECT_EQ(types.at(0).get<std::string>("g"), "null");
}

TEST(Profiles, ListedBySortOrderThenCreationTime) {
  OrvelStore store(":memory:");
  // Saved in the reverse of the expected order, so insertion order cannot pass. "a" and "b" tie on
  // sort order 1 and creation time decides, 10 before 50; "c" comes last although it is the
  // oldest.
  store.save(profile("c", 2, 0));
  store.save(profile("b", 1, 50));
  store.save(profile("a", 1, 10));
  std::vector<std::string> names;
  for (const auto& p : store.allProfiles()) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Profiles, SavingAgainUpdatesTheOneRow) {
  OrvelStore store(":memory:");
  auto p = profile("old", 0, 0);
  store.save(p);
  p.name = "new";
  p.port = 1;
  store.save(p);
  auto all = store.allProfiles();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], p);
}

TEST(Profiles, DeletingLeavesEverythingElseOfTheProfile) {
  OrvelStore store(":memory:");
  auto p = profile("p", 0, 0);
  store.save(p);
  // These three rows refer to the profile through p.id and still survive its deletion. Nothing
  // cascades, so a caller who wants them gone has to delete them separately.
  store.record({Uuid::random(), p.id, "select 1", dateAt(0), 1, "success", {}, {}});
  store.saveEditorSession({Uuid::random(), p.id, "t", "x", dateAt(0), {}, {}});
  store.saveSavedQuery({Uuid::random(), p.id, "q", "select 2", {}, dateAt(0), dateAt(0)});
  store.deleteProfile(p.id);
  store.deleteProfile(Uuid::random());  // not stored: no error
  EXPECT_TRUE(store.allProfiles().empty());
  EXPECT_EQ(store.history(p.id, {}, {}, {}, 10).size(), 1u);
  EXPECT_EQ(store.editorSessions(p.id).size(), 1u);
  EXPECT_EQ(store.savedQueries(p.id).size(), 1u);
}

TEST(Profiles, AnIdStoredAsTextReadsBackAndAnUndecodableOneFailsTheList) {
  OrvelStore store(":memory:");
  auto id = Uuid::random();
  // Raw SQL is needed because save() writes the id as a blob. The columns not named here keep
  // their table defaults.
  const char* insert = "INSERT INTO connection_profile (id, driverID, name, createdAt) VALUES (?, 'sqlite', 'x', ?)";
  test::executeRaw(store, insert, {storedValue(id.uppercaseString()), storedValue(dateAt(0))});
  ASSERT_EQ(store.allProfiles().size(), 1u);
  EXPECT_EQ(store.allProfiles()[0].id, id);
  // One undecodable row makes the whole list fail; the good row saved before it is not returned
  // either.
  test::executeRaw(store, insert, {storedValue("not-a-uuid"), storedValue(dateAt(1))});
  try {
    store.allProfiles();
    // FAIL() returns from the test, so a list that succeeds cannot pass unnoticed.
    FAIL() << "listed a profile with a bad id";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind(), StoreError::Kind::decoding);
  }
}

// makeConfig ---------------------------------------------------------------------------

struct Secrets {
  std::optional<std::string> password = "pw";
  std::optional<std::string> sshPassword = "sshpw";
  std::optional<std::string> sshPassphrase = "pp";
  std::optional<std::string> apiKey = "key";
};

// The four secrets share one type and go by position, so the compiler would not catch a swap. The
// distinct default texts do.
ConnectionConfig configOf(const ConnectionProfile& p, const Secrets& s = {}) {
  return p.makeConfig(s.password, s.sshPassword, s.sshPassphrase, s.apiKey);
}

TEST(MakeConfig, CopiesTheEndpointForEveryEngine) {
  struct Case {
    std::string driverID;
    DriverID driver;
    // False for DynamoDB, where the same three fields become access key id, secret access key and
    // region, and the plain ones stay empty.
    bool endpointCredentials;  // username, password and database copied as such
  };
  // "oracle" names no known driver and stands for the fallback: the configuration then uses
  // SQLite.
  const Case cases[] = {
      {"sqlite", DriverID::sqlite, true},       {"postgres", DriverID::postgres, true},
      {"mysql", DriverID::mysql, true},         {"redis", DriverID::redis, true},
      {"sqlserver", DriverID::sqlserver, true}, {"dynamodb", DriverID::dynamodb, false},
      {"mongodb", DriverID::mongodb, true},     {"qdrant", DriverID::qdrant, true},
      {"elasticsearch", DriverID::elasticsearch, true}, {"oracle", DriverID::sqlite, true},
  };
  for (const auto& c : cases) {
    // Each engine starts from a full profile, with the MongoDB, Elasticsearch and SSH fields set.
    // A setting that comes out empty was therefore left out because of the driver.
    auto p = everyFieldSet();
    p.driverID = c.driverID;
    auto config = configOf(p);
    SCOPED_TRACE(c.driverID);
    EXPECT_EQ(config.driver, c.driver);
    EXPECT_EQ(config.name, "Full");
    EXPECT_EQ(config.filePath, "/tmp/x.db");
    EXPECT_EQ(config.host, "db.local");
    EXPECT_EQ(config.port, 6543);
    EXPECT_EQ(config.tlsMode, TLSMode::verifyFull);
    EXPECT_EQ(config.caCertPath, "/ca.pem");
    EXPECT_EQ(config.clientCertPath, "/cert.pem");
    EXPECT_EQ(config.clientKeyPath, "/key.pem");
    EXPECT_EQ(config.awsSessionToken, std::nullopt);
    ASSERT_TRUE(config.ssh);
    EXPECT_EQ(config.ssh->host, "bastion");
    EXPECT_EQ(config.ssh->port, 2222);
    EXPECT_EQ(config.ssh->username, "bob");
    EXPECT_EQ(config.ssh->password, "sshpw");
    EXPECT_EQ(config.ssh->privateKeyPath, "/id_ed25519");
    EXPECT_EQ(config.ssh->keyPassphrase, "pp");
    if (c.endpointCredentials) {
      EXPECT_EQ(config.username, "alice");
      EXPECT_EQ(config.password, "pw");
      EXPECT_EQ(config.database, "shop");
      EXPECT_EQ(config.awsAccessKeyID, std::nullopt);
      EXPECT_EQ(config.awsSecretAccessKey, std::nullopt);
      EXPECT_EQ(config.awsRegion, std::nullopt);
    } else {
      EXPECT_EQ(config.username, std::nullopt);
      EXPECT_EQ(config.password, std::nullopt);
      EXPECT_EQ(config.database, std::nullopt);
      EXPECT_EQ(config.awsAccessKeyID, "alice");
      EXPECT_EQ(config.awsSecretAccessKey, "pw");
      EXPECT_EQ(config.awsRegion, "shop");
    }
    bool mongo = c.driverID == "mongodb";
    // Only presence is checked here; how the host text is split has its own test.
    EXPECT_EQ(config.additionalHosts.has_value(), mongo);
    EXPECT_EQ(config.mongoReplicaSet, mongo ? std::optional<std::string>("rs0") : std::nullopt);
    EXPECT_EQ(config.mongoAuthSource, mongo ? std::optional<std::string>("admin") : std::nullopt);
    EXPECT_EQ(config.elasticsearchAPIKey,
              c.driverID == "elasticsearch" ? std::optional<std::string>("key") : std::nullopt);
  }
}

TEST(MakeConfig, TLSModeTextThatNamesNoModeIsPrefer) {
  auto p = profile("p", 0, 0);
  // Matching is case-sensitive: "verifyCA" names a mode, while "VERIFYCA" falls back to prefer, as
  // empty text does, without an error.
  for (auto [text, mode] : {std::pair{"disable", TLSMode::disable}, std::pair{"verifyCA", TLSMode::verifyCA},
                            std::pair{"VERIFYCA", TLSMode::prefer}, std::pair{"", TLSMode::prefer}}) {
    p.tlsMode = text;
    EXPECT_EQ(configOf(p).tlsMode, mode) << text;
  }
}

TEST(MakeConfig, SSHNeedsTheSwitchHostAndUser) {
  struct Case {
    bool enabled;
    std::optional<std::string> host, user;
    std::optional<int> port;
    std::optional<int> expectedPort;  // none: no SSH settings
  };
  // A missing port becomes 22, while a given 2200 is kept. The last three cases each lack one
  // requirement, the switch, the user or the host, and a port alone does not make up for it.
  const Case cases[] = {
      {true, "h", "u", std::nullopt, 22}, {true, "h", "u", 2200, 2200},     {false, "h", "u", 2200, std::nullopt},
      {true, "h", std::nullopt, 22, std::nullopt}, {true, std::nullopt, "u", 22, std::nullopt},
  };
  for (const auto& c : cases) {
    auto p = profile("p", 0, 0);
    p.sshEnabled = c.enabled;
    p.sshHost = c.host;
    p.sshUsername = c.user;
    p.sshPort = c.port;
    // With no secrets at all the SSH settings must still appear, since they depend on the switch,
    // host and user and not on a password or key.
    auto config = configOf(p, Secrets{std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    // Stops the test on a mismatch, so *c.expectedPort below is not read while empty.
    ASSERT_EQ(config.ssh.has_value(), c.expectedPort.has_value());
    if (config.ssh) {
      EXPECT_EQ(config.ssh->port, *c.expectedPort);
      EXPECT_EQ(config.ssh->password, std::nullopt);
      EXPECT_EQ(config.ssh->privateKeyPath, std::nullopt);
    }
  }
}

TEST(MakeConfig, MongoAdditionalHostsAreSplitTrimmedAndEmptyPiecesDropped) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::vector<std::string>> hosts;
  };
  // The first text splits at its commas into " a.example:27017 ", "" and " \tb.example "; trimming
  // spaces and tabs and dropping the empty piece leaves two hosts. When no piece is left the
  // result is nullopt, not an empty list.
  const Case cases[] = {
      {" a.example:27017 ,, \tb.example ", std::vector<std::string>{"a.example:27017", "b.example"}},
      {"only", std::vector<std::string>{"only"}},
      {" , ,\t, ", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {"x\n,y", std::vector<std::string>{"x\n", "y"}},  // line breaks are not trimmed
  };
  for (const auto& c : cases) {
    auto p = profile("p", 0, 0);
    p.driverID = "mongodb";
    p.mongoAdditionalHosts = c.text;
    EXPECT_EQ(configOf(p).additionalHosts, c.hosts) << c.text.value_or("(none)");
  }
}

TEST(MakeConfig, TheAPIKeyNeedsElasticsearchAndTheSwitch) {
  auto p = profile("p", 0, 0);
  p.driverID = "elasticsearch";
  p.elasticsearchAPIKeyEnabled = false;
  EXPECT_EQ(configOf(p).elasticsearchAPIKey, std::nullopt);
  p.elasticsearchAPIKeyEnabled = true;
  EXPECT_EQ(configOf(p).elasticsearchAPIKey, "key");
  // The switch stays on and the key is still passed, so the driver alone removes it.
  p.driverID = "qdrant";
  EXPECT_EQ(configOf(p).elasticsearchAPIKey, std::nullopt);
}

TEST(MakeConfig, FromConnectionSecretsAndEmptyTextsPassThrough) {
  auto p = profile("", 0, 0);
  p.driverID = "elasticsearch";
  p.elasticsearchAPIKeyEnabled = true;
  p.username = "";
  // An empty password is a value, distinct from nullopt, and has to arrive as "". The same holds
  // for the empty username.
  ConnectionSecrets secrets{"", std::nullopt, std::nullopt, "k"};
  auto config = p.makeConfig(secrets);
  EXPECT_EQ(config.name, "");
  EXPECT_EQ(config.username, "");
  EXPECT_EQ(config.password, "");
  EXPECT_EQ(config.elasticsearchAPIKey, "k");
  EXPECT_EQ(p.driver(), DriverID::elasticsearch);
  // Unlike makeConfig, driver() has no fallback: text that differs only in case gives nullopt.
  p.driverID = "Postgres";
  EXPECT_EQ(p.driver(), std::nullopt);
}

}  // namespace
}  // namespace orvel
