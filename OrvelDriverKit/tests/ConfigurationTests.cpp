/*
 * Pins down two enumerations and the connection profile that uses them. The enumerations are
 * checked through the shared raw value helpers, and TLS modes also through JSON. The profile is
 * checked first as built from a SQLite path, then as copied with a new host and port, where some
 * fields must survive and others must go. The tests share no state and open no connection.
 */
#include <gtest/gtest.h>

#include "OrvelDriverKit/ConnectionConfig.h"

using namespace orvel;

// Raw values match exactly, including case: "sqlite" is found, while "SQLite" and the empty string
// give nullopt.
TEST(DriverID, RawValues) {
  struct Case {
    const char* text;
    std::optional<DriverID> expected;
  };
  const Case cases[] = {
      {"sqlserver", DriverID::sqlserver}, {"sqlite", DriverID::sqlite}, {"elasticsearch", DriverID::elasticsearch},
      {"SQLite", std::nullopt},           {"sql server", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fromRawValue<DriverID>(c.text), c.expected) << c.text;
  auto all = allCases<DriverID>();
  // The count and the two ends fix the declared order, so adding a driver means changing the 9
  // here.
  ASSERT_EQ(all.size(), 9u);
  EXPECT_EQ(all.front(), DriverID::sqlite);
  EXPECT_EQ(all.back(), DriverID::elasticsearch);
  for (auto id : all) EXPECT_EQ(fromRawValue<DriverID>(rawValue(id)), id);
}

TEST(TLSMode, RawValuesVerificationAndDecoding) {
  auto all = allCases<TLSMode>();
  EXPECT_EQ(all.front(), TLSMode::disable);
  EXPECT_EQ(all.back(), TLSMode::verifyFull);
  // Encrypting is not verifying: require still accepts a certificate without checking it.
  for (auto mode : {TLSMode::disable, TLSMode::prefer, TLSMode::require}) EXPECT_FALSE(verifiesCertificate(mode));
  for (auto mode : {TLSMode::verifyCA, TLSMode::verifyFull}) EXPECT_TRUE(verifiesCertificate(mode));

  EXPECT_EQ(nlohmann::json("verifyFull").get<TLSMode>(), TLSMode::verifyFull);
  // An unknown name or a non-string value throws, so a bad stored mode is never replaced quietly
  // by another one.
  EXPECT_THROW(nlohmann::json("verify-full").get<TLSMode>(), nlohmann::json::exception);
  EXPECT_THROW(nlohmann::json(3).get<TLSMode>(), nlohmann::json::exception);
  EXPECT_EQ(nlohmann::json(TLSMode::verifyCA).dump(), "\"verifyCA\"");
}

TEST(ConnectionConfig, SQLiteFactory) {
  auto config = ConnectionConfig::sqlite("/tmp/a/b.sqlite3");
  EXPECT_EQ(config.driver, DriverID::sqlite);
  EXPECT_EQ(config.name, "b.sqlite3");
  EXPECT_EQ(config.filePath, "/tmp/a/b.sqlite3");
  EXPECT_EQ(config.tlsMode, TLSMode::prefer);
  EXPECT_FALSE(config.host);
  // An empty name that is passed explicitly is kept. Only leaving the argument out takes the last
  // path component, as with b.sqlite3 above.
  EXPECT_EQ(ConnectionConfig::sqlite("/data/chinook.db", "").name, "");
  EXPECT_EQ(ConnectionConfig::sqlite("/data/chinook.db", "Music").name, "Music");
}

TEST(ConnectionConfig, ReplacingEndpointKeepsCredentialsAndDropsRouting) {
  ConnectionConfig c;
  c.driver = DriverID::mongodb;
  c.name = "prod";
  c.host = "db.internal";
  c.port = 27017;
  c.username = "u";
  c.password = "p";
  c.database = "app";
  c.tlsMode = TLSMode::verifyFull;
  c.caCertPath = "/ca.pem";
  c.clientCertPath = "/c.pem";
  c.clientKeyPath = "/k.pem";
  c.ssh = SSHConfig{"bastion", 22, "me", "pw", std::nullopt, std::nullopt};
  c.awsAccessKeyID = "AK";
  c.awsSecretAccessKey = "SK";
  c.awsSessionToken = "T";
  c.awsRegion = "eu-west-1";
  c.additionalHosts = std::vector<std::string>{"db2:27017"};
  c.mongoReplicaSet = "rs0";
  c.elasticsearchAPIKey = "key";

  auto r = c.replacingEndpoint("127.0.0.1", 40001);
  EXPECT_EQ(r.host, "127.0.0.1");
  EXPECT_EQ(r.port, 40001);
  EXPECT_EQ(r.driver, DriverID::mongodb);
  EXPECT_EQ(r.name, "prod");
  EXPECT_EQ(r.username, "u");
  EXPECT_EQ(r.password, "p");
  EXPECT_EQ(r.database, "app");
  EXPECT_EQ(r.tlsMode, TLSMode::verifyFull);
  EXPECT_EQ(r.caCertPath, "/ca.pem");
  EXPECT_EQ(r.clientCertPath, "/c.pem");
  EXPECT_EQ(r.clientKeyPath, "/k.pem");
  EXPECT_EQ(r.elasticsearchAPIKey, "key");
  EXPECT_FALSE(r.ssh);
  EXPECT_FALSE(c.throughTunnel);
  EXPECT_TRUE(r.throughTunnel);
  // The operands are tested for presence, so this fails if even one of the four AWS fields is
  // still set.
  EXPECT_FALSE(r.awsAccessKeyID || r.awsSecretAccessKey || r.awsSessionToken || r.awsRegion);
  EXPECT_FALSE(r.additionalHosts);
  EXPECT_FALSE(r.mongoReplicaSet);
  EXPECT_EQ(c.host, "db.internal");  // the original is untouched
  EXPECT_TRUE(c.ssh);
}
