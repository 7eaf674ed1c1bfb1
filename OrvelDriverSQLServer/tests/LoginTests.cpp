/*
 * Connects through SQLServerDriver and checks what the client tells the server while logging in
 * and which error comes out when it cannot connect. Most tests start a scripted server, change one
 * setting in its config and then read the recorded prelogin, login and batch events. The last two
 * tests use no server: they check the configuration text built for FreeTDS and the values it
 * refuses.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "OrvelDriverSQLServer/SQLServerConnection.h"
#include "OrvelDriverSQLServer/SQLServerDriver.h"
#include "OrvelDriverSQLServer/SQLServerLoginConfig.h"
#include "TdsFixture.h"

using namespace orvel;
using orvel::testing::TdsFixture;
using ::testing::HasSubstr;

namespace {

// Returns the text of a failure that must happen. If the connection succeeds, the test is marked
// as failed and the empty result makes the caller's comparison fail too.
std::string connectError(const ConnectionConfig& config) {
  try {
    SQLServerDriver().connect(config);
  } catch (const DriverError& e) {
    EXPECT_EQ(e.kind(), DriverError::Kind::connectionFailed);
    return e.description();
  }
  // FAIL cannot be used here, because it returns without a value and this function has to return a
  // string.
  ADD_FAILURE() << "connected";
  return {};
}

// A loopback port with nothing listening on it.
int closedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which lets the system pick a free one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  // Reads back the port that bind was given, as address still holds 0 until now.
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // The socket never listened, and once it is closed a connection to its port is refused.
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace

TEST(SQLServerLogin, CarriesApplicationNameUserAndTds74) {
  TdsFixture fixture(nlohmann::json::object());
  auto connection = SQLServerDriver().connect(fixture.config());
  auto logins = fixture.events("login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0]["app"], "DizuvAD");
  EXPECT_EQ(logins[0]["user"], "bob");
  EXPECT_EQ(logins[0]["tdsVersion"], "0x74000004");
  // Long text and binary values are not cut at the server's default text size.
  ASSERT_FALSE(fixture.batches().empty());
  // It has to be the first batch, before any query can return a long value. The comparison is
  // exact, including the space at the end.
  EXPECT_EQ(fixture.batches().front(), "set textsize 2147483647 ");
  EXPECT_TRUE(connection->ping());
  connection->close();
}

TEST(SQLServerLogin, ConcurrentLoginsAllSucceed) {
  TdsFixture fixture(nlohmann::json::object());
  // Sized before the threads start, so each one writes to its own element and the vector never
  // moves them.
  std::vector<std::shared_ptr<DriverConnection>> connections(4);
  std::vector<std::thread> threads;
  for (auto& connection : connections)
    threads.emplace_back([&] { connection = SQLServerDriver().connect(fixture.config()); });
  // All threads must be done before the connections are read below.
  for (auto& thread : threads) thread.join();
  for (auto& connection : connections) EXPECT_TRUE(connection->ping());
  EXPECT_EQ(fixture.events("login").size(), 4u);
}

TEST(SQLServerLogin, RefusedLoginShowsTheServersText) {
  TdsFixture fixture(nlohmann::json::object());
  auto config = fixture.config();
  config.password = "wrong";
  EXPECT_EQ(connectError(config), "Connection failed: Login failed for user 'bob'.");
  // The process is still there and the next login works.
  EXPECT_TRUE(SQLServerDriver().connect(fixture.config())->ping());
}

TEST(SQLServerLogin, MissingHostFailsBeforeAnyNetworkWork) {
  ConnectionConfig config;
  config.driver = DriverID::sqlserver;
  EXPECT_EQ(connectError(config), "Connection failed: Missing host");
  // An empty host counts as missing, the same as one that was never set.
  config.host = "";
  EXPECT_EQ(connectError(config), "Connection failed: Missing host");
}

TEST(SQLServerLogin, NothingListeningNamesTheCause) {
  ConnectionConfig config;
  config.driver = DriverID::sqlserver;
  config.host = "127.0.0.1";
  config.port = closedPort();
  // Only part of the text is compared, so that the cause from the system must show whatever stands
  // around it.
  EXPECT_THAT(connectError(config), HasSubstr("Connection refused"));
}

TEST(SQLServerLogin, InitialDatabaseIsSwitchedToWithItsNameQuoted) {
  TdsFixture fixture(nlohmann::json::object());
  auto config = fixture.config();
  config.database = "sales]2024";
  auto connection = SQLServerDriver().connect(config);
  // The closing bracket in the name is doubled. The switch is the last batch of the login, so the
  // connection is handed over already in that database.
  EXPECT_EQ(fixture.batches().back(), "USE [sales]]2024]");
}

TEST(SQLServerLogin, FailedInitialUseFailsTheConnection) {
  nlohmann::json script;
  // Makes the switch to the database fail although the login itself succeeds.
  script["batches"]["USE [nope]"] =
      nlohmann::json::array({{{"error", {{"number", 911}, {"message", "Database 'nope' does not exist."}}}}});
  TdsFixture fixture(script);
  auto config = fixture.config();
  config.database = "nope";
  // connectError does not fit here: this failure comes from the USE batch, and its text begins
  // with Query failed.
  try {
    SQLServerDriver().connect(config);
    FAIL() << "connected";
  } catch (const DriverError& e) {
    EXPECT_EQ(e.description(), "Query failed: Database 'nope' does not exist.");
  }
}

// The fixture offers no encryption: modes that must encrypt refuse to go on without it.
TEST(SQLServerLogin, TLSModes) {
  struct Case {
    TLSMode mode;
    bool connects;
    // What the client offered: 2 not supported, 0 available but off, 1 on (required).
    int preloginEncryption;
  };
  const Case cases[] = {
      {TLSMode::disable, true, 2},
      {TLSMode::prefer, true, 0},
      {TLSMode::require, false, 1},
      {TLSMode::verifyCA, false, 1},
      {TLSMode::verifyFull, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.mode)));
    // A new server for each mode, so the events counted below belong to this mode alone.
    TdsFixture fixture(nlohmann::json::object());
    auto config = fixture.config();
    config.tlsMode = c.mode;
    if (c.connects) {
      EXPECT_TRUE(SQLServerDriver().connect(config)->ping());
    } else {
      EXPECT_THAT(connectError(config), HasSubstr("TLS mode " + std::string(rawValue(c.mode)) +
                                                  ": the connection must be encrypted"));
      // The refusal comes before the login is sent, so the user name and password do not go out
      // unencrypted.
      EXPECT_TRUE(fixture.events("login").empty());
    }
    auto prelogins = fixture.events("prelogin");
    // One prelogin means that the client did not try again with a weaker offer.
    ASSERT_EQ(prelogins.size(), 1u);
    EXPECT_EQ(prelogins[0]["encryption"], c.preloginEncryption);
  }
}

TEST(SQLServerLogin, UnreadableCAFileFailsWithoutContactingTheServer) {
  TdsFixture fixture(nlohmann::json::object());
  auto config = fixture.config();
  config.tlsMode = TLSMode::verifyFull;
  // The file is read before connecting, so a bad path shows up as its own error and no prelogin
  // reaches the server.
  config.caCertPath = "/nonexistent/ca.pem";
  EXPECT_EQ(connectError(config), "Connection failed: Cannot read the CA certificate file: /nonexistent/ca.pem");
  EXPECT_TRUE(fixture.events("prelogin").empty());
}

TEST(SQLServerLoginConfig, SectionPerTLSMode) {
  SQLServerEndpoint endpoint{"db.local", 1444, TLSMode::disable, std::nullopt};
  // The part that all modes share. The section is named after host and port together.
  const std::string head =
      "[db.local:1444]\n\thost = db.local\n\tport = 1444\n\ttds version = 7.4\n\ttext size = 2147483647\n";
  struct Case {
    TLSMode mode;
    std::string tail;
  };
  // Only the two verifying modes name a CA. With no path given they use the system's, and they
  // differ only in whether the host name is checked. require encrypts without checking the
  // certificate.
  const Case cases[] = {
      {TLSMode::disable, "\tencryption = off\n"},
      {TLSMode::prefer, "\tencryption = request\n"},
      {TLSMode::require, "\tencryption = require\n"},
      {TLSMode::verifyCA, "\tencryption = require\n\tca file = system\n\tcheck certificate hostname = no\n"},
      {TLSMode::verifyFull, "\tencryption = require\n\tca file = system\n\tcheck certificate hostname = yes\n"},
  };
  for (const auto& c : cases) {
    endpoint.tlsMode = c.mode;
    EXPECT_EQ(freeTDSConfiguration(endpoint), head + c.tail) << rawValue(c.mode);
  }
}

TEST(SQLServerLoginConfig, RefusesValuesTheFormatWouldMisread) {
  // Each host holds a character that the configuration format could take as its own syntax: a
  // space, a comment sign, a bracket or a line break.
  for (const char* host : {"a b", "h;x", "h#x", "[::1]", "line\nbreak"}) {
    SQLServerEndpoint endpoint{host, 1433, TLSMode::prefer, std::nullopt};
    EXPECT_THROW(freeTDSConfiguration(endpoint), DriverError) << host;
  }
  // The host is good here, so the semicolon in the CA path must be what is refused.
  SQLServerEndpoint endpoint{"h", 1433, TLSMode::verifyCA, std::string("/tmp/ca;pem")};
  EXPECT_THROW(freeTDSConfiguration(endpoint), DriverError);
  endpoint.port = 0;
  // Clears the bad path, so that port 0 alone can cause the error.
  endpoint.caCertPath.reset();
  EXPECT_THROW(freeTDSConfiguration(endpoint), DriverError);
}
