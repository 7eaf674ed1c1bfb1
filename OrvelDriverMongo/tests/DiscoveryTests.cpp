/*
 * Follows MongoWireClient from its configuration to a connection with a replica set's primary. The
 * first tests connect to nothing and read the seeds, TLS choice and authentication database
 * derived from the configuration. The rest connect to fixture servers whose options set the role,
 * primary and set name they report, then use the command logs to prove which server was contacted.
 * Failures are compared as whole messages, built from the servers' endpoints since the ports are
 * known only at run time.
 */
#include <gtest/gtest.h>

#include "MongoFixture.h"
#include "OrvelDataSourceKit/DataSourceError.h"
#include "OrvelDriverMongo/MongoSocketTransport.h"
#include "OrvelDriverMongo/MongoWireClient.h"

namespace orvel {
namespace {

using test::MongoFixtureServer;

// The unnamed namespace keeps this helper local, so the one of the same name in the command tests
// does not clash with it.
std::string errorOf(auto&& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "succeeded";
}

// A missing port stays unset so that the client's default applies, and an empty list leaves
// additionalHosts unset. TLS is off; tests that need other settings change the returned copy.
ConnectionConfig configFor(const std::string& host, std::optional<int> port = std::nullopt,
                           std::vector<std::string> additional = {}) {
  ConnectionConfig config;
  config.driver = DriverID::mongodb;
  config.host = host;
  config.port = port;
  config.tlsMode = TLSMode::disable;
  if (!additional.empty()) config.additionalHosts = additional;
  return config;
}

std::string seedList(const MongoWireClient& client) {
  std::string out;
  // The bar keeps host and port apart even when the host contains colons. Seeds are listed in the
  // order the client holds them.
  for (const auto& seed : client.seeds()) out += (out.empty() ? "" : " ") + seed.host + "|" + std::to_string(seed.port);
  return out;
}

TEST(Discovery, SeedsComeFromHostAndAdditionalHosts) {
  EXPECT_EQ(seedList(MongoWireClient(configFor("db1"))), "db1|27017");
  // Blank entries are skipped and the others trimmed. The port 27020 belongs to the first host
  // alone: db3 names none and gets 27017.
  EXPECT_EQ(seedList(MongoWireClient(configFor("db1", 27020, {"db2:27018", "db3", "", "  \t", " db4:1 "}))),
            "db1|27020 db2|27018 db3|27017 db4|1");
  EXPECT_EQ(errorOf([] { MongoWireClient client(configFor("")); }), "Connection failed: Missing host");
  EXPECT_EQ(errorOf([] { MongoWireClient client(ConnectionConfig{}); }), "Connection failed: Missing host");
}

TEST(Discovery, HostAndPortSplitting) {
  struct Case {
    std::string text, host;
    std::optional<std::int64_t> port;
  };
  // The split is at the last colon, and only if a host stands before it and an integer after it;
  // otherwise the whole text is the host and the port is empty. One plus sign is accepted, "+-1"
  // is not. A bare "::1" therefore becomes host ":" and port 1, while the bracketed form stays
  // whole.
  const std::vector<Case> cases = {
      {"db2:27018", "db2", 27018},   {" db2:27018 ", "db2", 27018}, {"db2:", "db2:", std::nullopt},
      {":27018", ":27018", std::nullopt}, {"db2:abc", "db2:abc", std::nullopt}, {"db2:+27018", "db2", 27018},
      {"[::1]:27018", "[::1]", 27018}, {"[::1]", "[::1]", std::nullopt},       {"::1", ":", 1},
      {"db2", "db2", std::nullopt},  {"db2:+-1", "db2:+-1", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto [host, port] = MongoWireClient::splitHostPort(c.text);
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

TEST(Discovery, TLSModeAndAuthenticationDatabase) {
  // TLS is a plain yes or no here: each mode other than disable turns it on, prefer included.
  for (auto mode : {TLSMode::prefer, TLSMode::require, TLSMode::verifyCA, TLSMode::verifyFull}) {
    auto config = configFor("db1");
    config.tlsMode = mode;
    EXPECT_TRUE(MongoWireClient(config).useTLS());
  }
  EXPECT_FALSE(MongoWireClient(configFor("db1")).useTLS());
  // The order is mongoAuthSource, then database, then "admin". An empty string counts as unset at
  // both steps.
  auto config = configFor("db1");
  EXPECT_EQ(MongoWireClient(config).authDatabase(), "admin");
  config.database = "";
  EXPECT_EQ(MongoWireClient(config).authDatabase(), "admin");
  config.database = "app";
  EXPECT_EQ(MongoWireClient(config).authDatabase(), "app");
  // A user stored in "admin" browses "app".
  config.mongoAuthSource = "admin";
  EXPECT_EQ(MongoWireClient(config).authDatabase(), "admin");
  config.mongoAuthSource = "";
  EXPECT_EQ(MongoWireClient(config).authDatabase(), "app");
}

TEST(Discovery, AWritablePrimaryFirstSeedEndsDiscovery) {
  // A first seed is accepted both when it says it is the primary and when its reply lacks the
  // field. A primary named by another server is held to more and must confirm, as a later test
  // shows.
  for (const char* mode : {"primary", "nofield"}) {
    MongoFixtureServer server({"--hello", mode});
    std::vector<std::string> asked;
    // The factory notes each host it is asked for. It stays unused when the first seed is
    // accepted, so an empty list shows that db2 was not tried.
    MongoWireClient client(configFor("127.0.0.1", server.port(), {"db2:27018"}), nullptr,
                           [&](const std::string& host, int port, bool tls) {
                             asked.push_back(host);
                             return std::make_shared<MongoSocketTransport>(host, port, tls);
                           });
    EXPECT_FALSE(client.ping());
    client.connect();
    EXPECT_TRUE(asked.empty()) << mode;
    EXPECT_TRUE(client.ping());
    EXPECT_EQ(server.commandsNamed("hello").size(), 1u);
    const auto hello = server.commandsNamed("hello").front();
    EXPECT_EQ(hello, OrvelDocument::object({{"hello", OrvelDocument::fromInt(1)}, {"$db", OrvelDocument::string("admin")}}));
    client.close();
    EXPECT_FALSE(client.ping());
    // Of the three pings, the ones before connect and after close return false without reaching
    // the server, which leaves one in the log.
    EXPECT_EQ(server.commandsNamed("ping").size(), 1u);
  }
}

TEST(Discovery, ASecondaryLeadsToThePrimaryItNames) {
  MongoFixtureServer primary;
  MongoFixtureServer secondary({"--hello", "secondary", "--primary", primary.endpoint(), "--set-name", "rs0"});
  // Clears whatever was logged while the servers were set up, so the counts below belong to the
  // client.
  primary.resetLog();
  auto config = configFor("127.0.0.1", secondary.port());
  config.mongoReplicaSet = "rs0";
  // The primary fixture reports no set name, so expecting one fails there...
  EXPECT_EQ(errorOf([&] { MongoWireClient(config).connect(); }),
            "Connection failed: Replica set name mismatch: expected \"rs0\", but " + primary.endpoint() +
                " is not part of any replica set");
  // ...and without the expectation the hop succeeds.
  config.mongoReplicaSet.reset();
  MongoWireClient client(config);
  client.connect();
  EXPECT_TRUE(client.ping());
  // The two logs show that commands go to the primary after the hop and that the secondary gets
  // none of these pings.
  EXPECT_EQ(primary.commandsNamed("ping").size(), 1u);
  EXPECT_TRUE(secondary.commandsNamed("ping").empty());
  client.close();
}

TEST(Discovery, ThroughAnSSHTunnelTheNamedPrimaryIsNotReachedDirectly) {
  MongoFixtureServer primary;
  MongoFixtureServer secondary({"--hello", "secondary", "--primary", primary.endpoint()});
  primary.resetLog();
  // What the workspace connects with after opening a tunnel to the secondary.
  auto config = configFor("db.internal", 27017).replacingEndpoint("127.0.0.1", secondary.port());
  EXPECT_TRUE(config.throughTunnel);
  EXPECT_EQ(errorOf([&] { MongoWireClient(config).connect(); }),
            "Connection failed: Could not find a primary among seed hosts (" + secondary.endpoint() +
                "): Connection failed: " + secondary.endpoint() + " is not the primary, and the primary it names (" +
                primary.endpoint() + ") cannot be reached through the SSH tunnel; point the tunnel at the primary");
  // An empty log shows that the client gave up before contacting the primary, not after a failed
  // attempt.
  EXPECT_TRUE(primary.commands().empty());
  // A tunnel to the primary itself connects.
  MongoWireClient direct(configFor("db.internal", 27017).replacingEndpoint("127.0.0.1", primary.port()));
  direct.connect();
  EXPECT_TRUE(direct.ping());
  direct.close();
}

TEST(Discovery, FailedSeedsAreReportedAndTheNextIsTried) {
  // This server would pass as a first seed. Here it is named by another server, and its silence
  // about being writable makes the hop fail.
  MongoFixtureServer notConfirming({"--hello", "nofield"});
  MongoFixtureServer noPrimary({"--hello", "secondary"});
  // The joined form passes an empty value, so the reply names a primary that is an empty text,
  // which is a different error from naming none.
  MongoFixtureServer emptyPrimary({"--hello", "secondary", "--primary="});
  MongoFixtureServer pointing({"--hello", "secondary", "--primary", notConfirming.endpoint()});
  const int closed = test::closedPort();
  const std::string dead = "127.0.0.1:" + std::to_string(closed);
  const std::string prefix = "Connection failed: Could not find a primary among seed hosts (";
  struct Case {
    const char* name;
    int port;
    std::string error;
  };
  // Each message lists the seeds tried in brackets, followed by the reason. For the unconfirmed
  // primary the brackets hold the seed, while the reason names both servers.
  const std::vector<Case> cases = {
      {"names no primary", noPrimary.port(),
       prefix + noPrimary.endpoint() + "): Connection failed: " + noPrimary.endpoint() +
           " reported it is not the primary, and named no primary to retry"},
      {"names an empty primary", emptyPrimary.port(),
       prefix + emptyPrimary.endpoint() + "): Connection failed: Malformed primary address \"\" reported by " +
           emptyPrimary.endpoint()},
      {"named primary does not confirm", pointing.port(),
       prefix + pointing.endpoint() + "): Connection failed: " + notConfirming.endpoint() + " (reported as primary by " +
           pointing.endpoint() + ") did not confirm isWritablePrimary"},
      {"unreachable", closed, prefix + dead + "): Could not connect to " + dead + ": Connection refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf([&] { MongoWireClient(configFor("127.0.0.1", c.port)).connect(); }), c.error);
  }

  MongoFixtureServer primary;
  // The order matters: the first seed answers but leads nowhere, the second refuses the
  // connection, and the third is the primary. Both kinds of failure must let the search go on.
  MongoWireClient client(configFor("127.0.0.1", noPrimary.port(), {dead, primary.endpoint()}));
  client.connect();
  EXPECT_TRUE(client.ping());
  EXPECT_EQ(primary.commandsNamed("ping").size(), 1u);
  client.close();

  // The same address given twice is tried as two seeds and listed twice, but one reason is quoted.
  EXPECT_EQ(errorOf([&] { MongoWireClient(configFor("127.0.0.1", closed, {dead})).connect(); }),
            prefix + dead + ", " + dead + "): Could not connect to " + dead + ": Connection refused");
}

TEST(Discovery, ReplicaSetNameIsChecked) {
  MongoFixtureServer standalone;
  MongoFixtureServer other({"--set-name", "other"});
  MongoFixtureServer member({"--set-name", "rs0"});
  auto expecting = [](int port, std::vector<std::string> more = {}) {
    auto config = configFor("127.0.0.1", port, std::move(more));
    config.mongoReplicaSet = "rs0";
    return config;
  };
  // The second seed would match "rs0", yet a wrong set name ends the search at once. The error
  // also comes without the "Could not find a primary" text used when seeds run out.
  EXPECT_EQ(errorOf([&] { MongoWireClient(expecting(standalone.port(), {member.endpoint()})).connect(); }),
            "Connection failed: Replica set name mismatch: expected \"rs0\", but " + standalone.endpoint() +
                " is not part of any replica set");
  EXPECT_TRUE(member.commands().empty());  // no further seed is tried
  EXPECT_EQ(errorOf([&] { MongoWireClient(expecting(other.port())).connect(); }),
            "Connection failed: Replica set name mismatch: expected \"rs0\", but " + other.endpoint() +
                " reported setName \"other\"");
  EXPECT_EQ(errorOf([&] { MongoWireClient(expecting(member.port())).connect(); }), "succeeded");
}

}  // namespace
}  // namespace orvel
