#include <gtest/gtest.h>

#include "OrvelDriverPostgres/PostgresDialect.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelPlatform/Uuid.h"
#include "TestServer.h"

namespace orvel {
namespace {

std::string currentDatabase(PostgresDriverConnection& c) {
  return std::string(test::scalar(c, "SELECT current_database()::text").textValue());
}

DriverError connectError(const ConnectionConfig& config) {
  try {
    test::connect(config);
  } catch (const DriverError& e) {
    return e;
  }
  throw std::runtime_error("connected");
}

TEST(PostgresConnection, ConnectsThroughTheDriverAndKnowsItsBackend) {
  auto connection = PostgresDriver().connect(test::plainConfig());
  auto* pg = dynamic_cast<PostgresDriverConnection*>(connection.get());
  ASSERT_NE(pg, nullptr);
  EXPECT_TRUE(connection->ping());
  EXPECT_EQ(test::scalar(*pg, "SELECT pg_backend_pid()"), OrvelValue::fromInt(*pg->debugBackendPID()));
  EXPECT_EQ(currentDatabase(*pg), test::requiredEnv("DIZUVAD_TEST_PG_DATABASE"));
}

// The process list leaves out the session that reads it; the server's own processes,
// which have no statement, are named by their kind.
TEST(PostgresConnection, ProcessListNamesTheServersOwnProcesses) {
  auto connection = test::connect(test::plainConfig());
  const std::string self = std::to_string(*connection->debugBackendPID());
  auto rows = connection->queryAll(*PostgresDialect().processListSQL());
  int background = 0;
  for (const auto& row : rows) {
    EXPECT_NE(row[0].displayString().value_or(""), self);
    if (!row[1].isNull()) continue;  // a client session
    ++background;
    EXPECT_FALSE(row[4].displayString().value_or("").empty()) << "background process " << row[0].displayString().value_or("");
  }
  EXPECT_GT(background, 0);  // the checkpointer, the WAL writer, ... always run
}

// A role without pg_read_all_stats sees no kind and no statement of the processes that are
// not its own: the list says so instead of showing the server's placeholder.
TEST(PostgresConnection, ProcessListOfARoleThatMayNotSeeOthersSaysSo) {
  auto admin = test::connect(test::plainConfig());
  const std::string role = "dz_nostats_" + Uuid::random().string().substr(0, 8);
  admin->queryAll("CREATE ROLE \"" + role + "\" LOGIN PASSWORD 'Nostats-123'");
  ConnectionConfig config = test::plainConfig();
  config.username = role;
  config.password = "Nostats-123";
  int hidden = 0;
  {
    auto connection = test::connect(config);
    for (const auto& row : connection->queryAll(*PostgresDialect().processListSQL())) {
      const auto query = row[4].displayString().value_or("");
      EXPECT_NE(query, "<insufficient privilege>") << row[0].displayString().value_or("");
      if (query == "server process, hidden from this role (it lacks pg_read_all_stats)") ++hidden;
    }
  }
  admin->queryAll("DROP ROLE \"" + role + "\"");
  EXPECT_GT(hidden, 0);  // the checkpointer, the WAL writer, ... always run
}

TEST(PostgresConnection, ConnectFailures) {
  ConnectionConfig noHost = test::plainConfig();
  noHost.host.reset();
  EXPECT_EQ(connectError(noHost).description(), "Connection failed: Missing host");

  ConnectionConfig badPassword = test::plainConfig();
  badPassword.password = "wrong";
  auto e = connectError(badPassword);
  EXPECT_EQ(e.kind(), DriverError::Kind::connectionFailed);
  EXPECT_NE(e.message().find("password authentication failed"), std::string::npos) << e.message();
  EXPECT_EQ(e.message().find("wrong"), std::string::npos);  // the secret is not echoed

  ConnectionConfig noDatabase = test::plainConfig();
  noDatabase.database = "no_such_db";
  EXPECT_NE(connectError(noDatabase).message().find("\"no_such_db\" does not exist"), std::string::npos);

  // A database name is a name, never a connection string to expand.
  ConnectionConfig connString = test::plainConfig();
  connString.database = "dbname=postgres";
  EXPECT_EQ(connectError(connString).kind(), DriverError::Kind::connectionFailed);
}

TEST(PostgresConnection, SetDatabaseReconnects) {
  auto admin = test::connect(test::plainConfig());
  if (test::scalar(*admin, "SELECT count(*) FROM pg_database WHERE datname = 'dizuvad_pg_other'").intValue() == 0)
    admin->queryAll("CREATE DATABASE dizuvad_pg_other");

  auto connection = test::connect(test::plainConfig());
  const auto firstPID = connection->debugBackendPID();
  connection->setDatabase("dizuvad_pg_other");
  EXPECT_EQ(currentDatabase(*connection), "dizuvad_pg_other");
  EXPECT_NE(connection->debugBackendPID(), firstPID);
  EXPECT_EQ(test::scalar(*connection, "SELECT pg_backend_pid()"), OrvelValue::fromInt(*connection->debugBackendPID()));

  try {
    connection->setDatabase("no_such_db");
    FAIL() << "switched to a missing database";
  } catch (const DriverError& e) {
    EXPECT_EQ(e.kind(), DriverError::Kind::connectionFailed);
  }
  EXPECT_EQ(currentDatabase(*connection), "dizuvad_pg_other");
}

TEST(PostgresConnection, SetDatabaseIsRefusedInsideATransaction) {
  auto connection = test::connect(test::plainConfig());
  const std::string home = currentDatabase(*connection);
  for (const char* failing : {static_cast<const char*>(nullptr), "SELECT 1/0"}) {
    test::collect(connection->execute("BEGIN"));
    if (failing) {
      EXPECT_THROW(test::collect(connection->execute(failing)), DriverError);
    }
    try {
      connection->setDatabase("postgres");
      FAIL() << "the open transaction was dropped";
    } catch (const DriverError& e) {
      EXPECT_EQ(e.kind(), DriverError::Kind::queryFailed);
      EXPECT_NE(e.message().find("transaction is open"), std::string::npos);
    }
    test::collect(connection->execute("ROLLBACK"));
    EXPECT_EQ(currentDatabase(*connection), home);
  }
  connection->setDatabase("postgres");
  EXPECT_EQ(currentDatabase(*connection), "postgres");
}

TEST(PostgresConnection, CloseEndsEverything) {
  auto connection = test::connect(test::plainConfig());
  connection->close();
  connection->close();
  EXPECT_FALSE(connection->ping());
  EXPECT_THROW(connection->queryAll("SELECT 1"), DriverError);
  try {
    test::collect(connection->execute("SELECT 1"));
    FAIL();
  } catch (const DriverError& e) {
    EXPECT_EQ(e.kind(), DriverError::Kind::notConnected);
  }
  EXPECT_THROW(connection->setDatabase("postgres"), DriverError);
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// The window sends UTF-8: whatever spelling moves the client encoding away, the change is
// undone and the statement fails saying why; text still round-trips as UTF-8 afterwards.
TEST(PostgresConnection, TheClientEncodingStaysUTF8) {
  auto connection = test::connect(test::plainConfig());
  for (const std::string sql : {"SET client_encoding = 'SJIS'", "SET client_encoding TO sjis", "SET NAMES 'SJIS'",
                                "set session client_encoding = 'Shift_JIS'", "SELECT set_config('client_encoding', 'SJIS', false)",
                                "DO $$ BEGIN PERFORM set_config('client_encoding', 'LATIN1', false); END $$"}) {
    SCOPED_TRACE(sql);
    try {
      test::collect(connection->execute(sql));
      ADD_FAILURE() << "the encoding changed without a word";
    } catch (const DriverError& error) {
      EXPECT_NE(error.message().find("stays UTF-8"), std::string::npos) << error.message();
    }
    EXPECT_EQ(test::scalar(*connection, "SHOW client_encoding"), OrvelValue::text("UTF8"));
    EXPECT_EQ(test::scalar(*connection, "SELECT 'Ã\\' || chr(12354)"), OrvelValue::text("Ã\\\u3042"));
  }
  // Inside a transaction too; the transaction goes on.
  test::collect(connection->execute("BEGIN"));
  EXPECT_THROW(test::collect(connection->execute("SET LOCAL client_encoding = 'SJIS'")), DriverError);
  EXPECT_EQ(test::scalar(*connection, "SHOW client_encoding"), OrvelValue::text("UTF8"));
  test::collect(connection->execute("ROLLBACK"));
  EXPECT_EQ(test::scalar(*connection, "SHOW client_encoding"), OrvelValue::text("UTF8"));
  // UTF-8 by another name changes nothing.
  test::collect(connection->execute("SET client_encoding = 'unicode'"));
}

// A database whose own encoding is SQL_ASCII converts nothing: there SQL_ASCII may stay the
// client's encoding, so that bytes that are no UTF-8 are read (shown with U+FFFD, their
// bytes kept with the cell) where UTF8 fails the read; a UTF8 database still undoes it.
TEST(PostgresConnection, ASQLASCIIDatabaseMayBeReadInItsOwnEncoding) {
  auto admin = test::connect(test::plainConfig());
  const std::string database = "dizuvad_pg_ascii_" + Uuid::random().string().substr(0, 8);
  admin->queryAll("CREATE DATABASE " + database + " WITH ENCODING 'SQL_ASCII' TEMPLATE template0 LC_COLLATE 'C' LC_CTYPE 'C'");
  struct Dropped {
    std::shared_ptr<PostgresDriverConnection> admin;
    std::string database;
    ~Dropped() { admin->queryAll("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)"); }
  } dropped{admin, database};
  ConnectionConfig config = test::plainConfig();
  config.database = database;
  {
    auto connection = test::connect(config);
    const std::string bytes = "SELECT E'a\\xffb', E'\\xc3\\xa9'::varchar";
    EXPECT_THROW(test::collect(connection->execute(bytes)), DriverError);
    test::collect(connection->execute("SET client_encoding = 'SQL_ASCII'"));
    EXPECT_EQ(test::scalar(*connection, "SHOW client_encoding"), OrvelValue::text("SQL_ASCII"));
    const auto cells = test::collect(connection->execute(bytes)).rows.at(0);
    EXPECT_EQ(cells.at(0).textValue(), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(cells.at(0).storedTextBytes(), std::optional<std::string_view>("a\xFF" "b"));
    EXPECT_EQ(cells.at(1), OrvelValue::text("\xC3\xA9"));
    EXPECT_EQ(cells.at(1).storedTextBytes(), std::nullopt);
  }
  auto utf8 = test::connect(test::plainConfig());
  EXPECT_THROW(test::collect(utf8->execute("SET client_encoding = 'SQL_ASCII'")), DriverError);
  EXPECT_EQ(test::scalar(*utf8, "SHOW client_encoding"), OrvelValue::text("UTF8"));
}

}  // namespace
}  // namespace orvel
