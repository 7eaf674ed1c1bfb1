// Against a real SQL Server, when DIZUVAD_TEST_SQLSERVER names one as host:port,user,password.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "OrvelDriverSQLServer/SQLServerConnection.h"
#include "OrvelDriverSQLServer/SQLServerDialect.h"

using namespace orvel;

namespace {

// An unset or empty variable gives nullopt. Otherwise "db:1433,sa,a,b" becomes host db, port 1433,
// user sa and password "a,b". A port that isn't a number makes std::stoi throw, so the test fails
// rather than skips.
std::optional<ConnectionConfig> realServer() {
  const char* named = std::getenv("DIZUVAD_TEST_SQLSERVER");
  if (!named || !*named) return std::nullopt;
  std::string text = named, endpoint, user, password;
  std::stringstream in(text);
  std::getline(in, endpoint, ',');
  std::getline(in, user, ',');
  // Reads to the end of the line rather than to the next comma, so a password may contain commas;
  // a user name may not.
  std::getline(in, password);
  auto colon = endpoint.rfind(':');
  ConnectionConfig config;
  config.driver = DriverID::sqlserver;
  config.host = endpoint.substr(0, colon);
  // Without a colon, substr(0, npos) above has taken the whole endpoint as host, and the port
  // keeps the config's default.
  if (colon != std::string::npos) config.port = std::stoi(endpoint.substr(colon + 1));
  config.username = user;
  config.password = password;
  config.tlsMode = TLSMode::prefer;
  return config;
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper and the test would run on.
#define REQUIRE_REAL_SERVER(config)                                                                   \
  auto config = realServer();                                                                         \
  if (!config) GTEST_SKIP() << "DIZUVAD_TEST_SQLSERVER is not set (host:port,user,password); no SQL " \
                               "Server to test against"

}  // namespace

TEST(SQLServerRealServer, RoundTripsTypesAndText) {
  REQUIRE_REAL_SERVER(config);
  auto connection = SQLServerConnection::open(*config);
  auto rows = connection->queryAll(
      "SELECT CAST(255 AS tinyint), CAST(1 AS bit), N'Ελληνικά 日本', CAST('' AS varchar(5)), "
      "CAST(0x AS varbinary(5)), CAST(12.5 AS decimal(10, 2))");
  ASSERT_EQ(rows.size(), 1u);
  // 255 is the top of tinyint's unsigned range; read as a signed byte it would come out as -1.
  EXPECT_EQ(rows[0][0], OrvelValue::fromInt(255));
  EXPECT_EQ(rows[0][1], OrvelValue::fromBool(true));
  EXPECT_EQ(rows[0][2], OrvelValue::text("Ελληνικά 日本"));
  // Empty text and empty bytes must arrive as empty values, not as NULL.
  EXPECT_EQ(rows[0][3], OrvelValue::text(""));
  EXPECT_EQ(rows[0][4], OrvelValue::bytes(""));
  EXPECT_EQ(rows[0][5], OrvelValue::decimal("12.50"));
  EXPECT_TRUE(connection->ping());
  connection->close();
}

TEST(SQLServerRealServer, DialectStatementsParse) {
  REQUIRE_REAL_SERVER(config);
  auto connection = SQLServerConnection::open(*config);
  SQLServerDialect dialect;
  EXPECT_NO_THROW(connection->queryAll(*dialect.processListSQL()));
  EXPECT_NO_THROW(connection->queryAll(*dialect.listUsersSQL()));
  EXPECT_NO_THROW(connection->queryAll("SELECT " + dialect.literal(OrvelValue::fromBool(true))));
  connection->close();
}
