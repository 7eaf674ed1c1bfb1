/*
 * Compares the SQL text built by the MySQL dialect with exact strings, spaces and line breaks
 * included, so a change of wording in a statement fails here. No test opens a connection. A single
 * const dialect object serves the dialect tests, which hold no other state and can run in any
 * order. The one test of the driver object reads its identity and capability flags, and reaches a
 * dialect through it.
 */
#include <gtest/gtest.h>

#include "OrvelDriverMySQL/MySQLDialect.h"
#include "OrvelDriverMySQL/MySQLDriver.h"

using namespace orvel;

namespace {
const MySQLDialect dialect;
}

TEST(MySQLDialect, QuotesIdentifiersWithBackticks) {
  EXPECT_EQ(dialect.quoteIdentifier("users"), "`users`");
  // A backtick inside a name is doubled, so it cannot end the quoted identifier early.
  EXPECT_EQ(dialect.quoteIdentifier("a`b"), "`a``b`");
  EXPECT_EQ(dialect.quoteIdentifier(""), "``");
  EXPECT_EQ(dialect.qualifiedName({"shop", "orders"}), "`shop`.`orders`");
  EXPECT_EQ(dialect.truncateSQL({"shop", "orders"}), "TRUNCATE TABLE `shop`.`orders`;");
  // With no database the table name stands alone, and the server looks it up in the session's
  // current database.
  EXPECT_EQ(dialect.truncateSQL({std::nullopt, "orders"}), "TRUNCATE TABLE `orders`;");
}

TEST(MySQLDialect, SimpleAnswers) {
  EXPECT_EQ(dialect.limitClause(0), "LIMIT 0");
  EXPECT_FALSE(dialect.requiresOrderByForLimit());
  EXPECT_EQ(dialect.boolLiteral(true), "1");
  EXPECT_EQ(dialect.boolLiteral(false), "0");
  EXPECT_EQ(dialect.explainPrefix(true), "EXPLAIN ANALYZE");
  EXPECT_EQ(dialect.explainPrefix(false), "EXPLAIN");
  // The length 2 is needed because the text starts with a zero byte: built from the pointer alone,
  // the string would be empty.
  EXPECT_EQ(dialect.blobLiteral(std::string("\x00\xab", 2)), "X'00ab'");
}

// In the default mode the backslash of 'ends\' would escape the closing quote and leave the
// literal open. A hex literal has no escapes, and its _utf8mb4 introducer makes it text instead of
// a binary string. A lone quote needs no such form, since doubling it reads the same in both
// modes.
TEST(MySQLDialect, StringLiteralsReadTheSameInEverySQLMode) {
  struct Case {
    std::string text, literal;
  };
  // A backslash is an escape in one mode and a character in the other: such texts are
  // written as bytes.
  for (const auto& c : std::vector<Case>{{"O'Brien", "'O''Brien'"},
                                          {"C:\\new", "_utf8mb4 X'433a5c6e6577'"},
                                          {"ends\\", "_utf8mb4 X'656e64735c'"},
                                          {"x\\' OR 1=1 -- ", "_utf8mb4 X'785c27204f5220313d31202d2d20'"},
                                          {"\u00fc\\", "_utf8mb4 X'c3bc5c'"},
                                          {"", "''"}})
    EXPECT_EQ(dialect.stringLiteral(c.text), c.literal) << c.text;
  EXPECT_EQ(dialect.literal(OrvelValue::text("a\\b")), "_utf8mb4 X'615c62'");
}

TEST(MySQLDialect, KillNeedsANumericSessionID) {
  EXPECT_EQ(dialect.killSessionSQL("42"), "KILL 42");
  // "4a" and "1;DROP" begin with a digit, so a check that parses only the leading number would let
  // them through.
  for (const char* bad : {"", "4a", "-1", "1;DROP"}) EXPECT_FALSE(dialect.killSessionSQL(bad)) << bad;
}

TEST(MySQLDialect, AccountStatements) {
  EXPECT_EQ(dialect.createUserSQL("app", "pa'ss", std::string("localhost")),
            "CREATE USER 'app'@'localhost' IDENTIFIED BY 'pa''ss'");
  EXPECT_EQ(dialect.alterUserPasswordSQL("app", "pa'ss", std::string("localhost")),
            "ALTER USER 'app'@'localhost' IDENTIFIED BY 'pa''ss'");
  // A missing host and an empty one both become the wildcard '%'.
  EXPECT_EQ(dialect.dropUserSQL("app", std::nullopt), "DROP USER 'app'@'%'");
  EXPECT_EQ(dialect.dropUserSQL("app", std::string("")), "DROP USER 'app'@'%'");
  EXPECT_EQ(dialect.grantSQL("SELECT", "shop", "app", std::string("localhost")),
            "GRANT SELECT ON `shop`.* TO 'app'@'localhost'");
  EXPECT_EQ(dialect.revokeSQL("SELECT", "sh`op", "app", std::nullopt), "REVOKE SELECT ON `sh``op`.* FROM 'app'@'%'");
  // Account texts keep the quoted form with each backslash doubled, where stringLiteral would
  // switch to hex. The C++ literal doubles them once more, so the SQL itself holds two.
  EXPECT_EQ(dialect.createUserSQL("a\\b", "p\\", std::nullopt), "CREATE USER 'a\\\\b'@'%' IDENTIFIED BY 'p\\\\'");
}

TEST(MySQLDialect, FixedQueries) {
  EXPECT_EQ(dialect.processListSQL(),
            "SELECT Id AS pid, User AS user, db AS db, State AS state,\n"
            "       Info AS query, Time AS seconds\n"
            "FROM information_schema.PROCESSLIST\n"
            "WHERE Id <> CONNECTION_ID()\n"
            "ORDER BY Time DESC");
  EXPECT_EQ(dialect.listUsersSQL(),
            "SELECT User AS user, Host AS host, (Super_priv = 'Y') AS superuser,\n"
            "       (password_expired = 'N') AS can_login\n"
            "FROM mysql.user\n"
            "WHERE User NOT IN ('mysql.sys', 'mysql.session', 'mysql.infoschema', 'mariadb.sys')\n"
            "ORDER BY User, Host");
  // GRANTEE stores the account with its own quotes, as 'app'@'%'. Inside a string literal each of
  // those is doubled, which gives three quotes at both ends.
  EXPECT_EQ(dialect.listGrantsSQL("app", std::nullopt),
            "SELECT TABLE_SCHEMA AS target, PRIVILEGE_TYPE AS privilege\n"
            "FROM information_schema.SCHEMA_PRIVILEGES\n"
            "WHERE GRANTEE = '''app''@''%'''\n"
            "ORDER BY TABLE_SCHEMA, PRIVILEGE_TYPE");
}

TEST(MySQLDriver, IdentityAndCapabilities) {
  MySQLDriver driver;
  EXPECT_EQ(driver.id(), DriverID::mysql);
  EXPECT_EQ(driver.displayName(), "MySQL / MariaDB");
  auto c = driver.capabilities();
  // The flags are joined, so a failure says only that one of them is off, not which.
  EXPECT_TRUE(c.transactions && c.cancelQuery && c.multipleDatabases && c.explain && c.processList &&
              c.userManagement);
  EXPECT_FALSE(c.schemas || c.serverSideCursor || c.keyValueBrowser);
  EXPECT_EQ(driver.dialect().quoteIdentifier("x"), "`x`");
}

// The column types whose text takes no zone, as the catalogue writes them.
TEST(MySQLDialect, DateAndTimeColumnsTakeNoZone) {
  // Letter case, a precision and a space before the parenthesis make no difference.
  for (const char* type : {"datetime", "datetime(6)", "timestamp(3)", "TIMESTAMP", "DateTime (2)"})
    EXPECT_TRUE(dialect.isZonelessDateTimeType(type)) << type;
  // "datetimeish" shows that a matching prefix is not enough.
  for (const char* type : {"date", "time(6)", "varchar(20)", "datetimeish", "", "year"})
    EXPECT_FALSE(dialect.isZonelessDateTimeType(type)) << type;
  EXPECT_FALSE(dialect.timestampLiteralsTakeOffset());
}
