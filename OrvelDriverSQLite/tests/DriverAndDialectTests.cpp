/*
 * Pins what the SQLite driver declares about itself, how connecting succeeds or fails, and the
 * exact SQL text its dialect produces. Connecting takes a ConnectionConfig, and its failures
 * arrive as a DriverError thrown from connect. The dialect tests need no database: they call a
 * default-made SQLiteDialect and compare strings or positions.
 */
#include <gtest/gtest.h>

#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "TestSupport.h"

using namespace orvel;

TEST(SQLiteDriver, StaticMembers) {
  SQLiteDriver driver;
  EXPECT_EQ(driver.id(), DriverID::sqlite);
  EXPECT_EQ(driver.displayName(), "SQLite");
  const Capabilities c = driver.capabilities();
  EXPECT_TRUE(c.transactions && c.cancelQuery && c.explain);
  EXPECT_FALSE(c.multipleDatabases || c.schemas || c.processList || c.serverSideCursor || c.keyValueBrowser ||
               c.userManagement);
  // Equal addresses mean that separate driver objects hand out one shared dialect.
  EXPECT_EQ(&driver.dialect(), &SQLiteDriver().dialect());
  EXPECT_NE(dynamic_cast<const SQLiteDialect*>(&driver.dialect()), nullptr);
}

TEST(SQLiteDriver, ConnectFailures) {
  test::TempFolder folder;
  const auto missing = folder.file("missing.db");
  ConnectionConfig config;
  config.driver = DriverID::sqlite;
  struct Case {
    std::optional<std::string> path;
    const char* description;
  };
  const Case cases[] = {
      {std::nullopt, "Connection failed: Missing SQLite file path"},
      {missing.string(), "Connection failed: unable to open database file"},
  };
  for (const auto& c : cases) {
    // Only the path changes between the cases; the rest of the config is reused.
    config.filePath = c.path;
    try {
      SQLiteDriver().connect(config);
      ADD_FAILURE() << "connected to " << c.path.value_or("(none)");
    } catch (const DriverError& error) {
      EXPECT_EQ(error.kind(), DriverError::Kind::connectionFailed);
      EXPECT_EQ(error.description(), c.description);
    }
  }
  // A plain sqlite3_open creates a file that is missing, which would turn a mistyped path into a
  // new empty database. This check shows that the failed connect left nothing behind.
  EXPECT_FALSE(std::filesystem::exists(missing)) << "opening must never create the file";
}

TEST(SQLiteDriver, ConnectOpensTheFile) {
  test::TempFolder folder;
  test::createDatabase(folder.file("a.db"), "CREATE TABLE t(x); INSERT INTO t VALUES (7);");
  ConnectionConfig config;
  config.filePath = folder.file("a.db").string();
  // A host may be filled in and has no effect, as only the file path decides what is opened.
  config.host = "ignored.example";
  auto connection = SQLiteDriver().connect(config);
  auto stream = connection->execute("SELECT x FROM t");
  // The stream is read to its end before the connection is closed.
  auto outcome = test::drain(stream);
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(test::onlyCell(outcome), OrvelValue::fromInt(7));
  connection->close();
}

TEST(SQLiteDialect, Requirements) {
  const SQLiteDialect d;
  EXPECT_EQ(d.quoteIdentifier("plain"), "\"plain\"");
  EXPECT_EQ(d.quoteIdentifier("a\"b"), "\"a\"\"b\"");
  // Three characters grow to six: two enclosing quotes, and one more because the inner quote is
  // doubled.
  EXPECT_EQ(d.quoteIdentifier("a\"b").size(), std::string("a\"b").size() + 3);
  EXPECT_EQ(d.quoteIdentifier("select"), "\"select\"");
  EXPECT_EQ(d.quoteIdentifier("`x` [y]"), "\"`x` [y]\"");
  EXPECT_EQ(d.limitClause(0), "LIMIT 0");
  EXPECT_EQ(d.limitClause(25), "LIMIT 25");
  // A negative number is passed on as it stands; SQLite reads a negative LIMIT as no limit.
  EXPECT_EQ(d.limitClause(-3), "LIMIT -3");
  EXPECT_FALSE(d.requiresOrderByForLimit());
  EXPECT_EQ(d.boolLiteral(true), "1");
  EXPECT_EQ(d.boolLiteral(false), "0");
  EXPECT_EQ(d.blobLiteral(std::string("\x01\xab", 2)), "X'01ab'");
  // The flag makes no difference, so both values give the same prefix.
  EXPECT_EQ(d.explainPrefix(true), "EXPLAIN QUERY PLAN");
  EXPECT_EQ(d.explainPrefix(false), "EXPLAIN QUERY PLAN");
  // SQLite has no TRUNCATE statement, so emptying a table is a DELETE without a condition. A
  // database name in the reference is dropped, as the next check shows.
  EXPECT_EQ(d.truncateSQL({std::nullopt, "my\"t"}), "DELETE FROM \"my\"\"t\";");
  EXPECT_EQ(d.truncateSQL({"other", "my\"t"}), d.truncateSQL({std::nullopt, "my\"t"}));
}

// SQLite has no server sessions, accounts or grants. Each call answers with a result that tests
// false, not with an exception, so a caller must check it before using any text.
TEST(SQLiteDialect, NoUserGrantOrSessionStatements) {
  const SQLiteDialect d;
  EXPECT_FALSE(d.processListSQL());
  EXPECT_FALSE(d.killSessionSQL("12"));
  EXPECT_FALSE(d.listUsersSQL());
  EXPECT_FALSE(d.createUserSQL("u", "p", std::nullopt));
  EXPECT_FALSE(d.alterUserPasswordSQL("u", "p", std::nullopt));
  EXPECT_FALSE(d.dropUserSQL("u", std::nullopt));
  EXPECT_FALSE(d.grantSQL("SELECT", "t", "u", std::nullopt));
  EXPECT_FALSE(d.revokeSQL("SELECT", "t", "u", std::nullopt));
  EXPECT_FALSE(d.listGrantsSQL("u", std::nullopt));
}

// Where the engine would end each statement: a trigger's body keeps its own ";", also when a
// vertical tab, which the engine reads as a blank, stands between CREATE and TRIGGER.
TEST(SQLiteDialect, StatementEndsFollowTheEnginesBlanks) {
  SQLiteDialect dialect;
  for (const std::string& gap : {std::string(" "), std::string(" \v"), std::string("\f")}) {
    const std::string sql = "CREATE" + gap + "TRIGGER g AFTER INSERT ON t BEGIN DELETE FROM t; END; select 1;";
    const auto ends = dialect.statementEnds(sql);
    ASSERT_TRUE(ends) << gap.size();
    // An end is the position just past the semicolon. With a single blank as gap, "END;" starts at
    // 56, so the ends are 60 and 70; the semicolon after "DELETE FROM t" adds none.
    EXPECT_EQ(*ends, (std::vector<std::size_t>{sql.find("END;") + 4, sql.size()})) << gap.size();
  }
}
