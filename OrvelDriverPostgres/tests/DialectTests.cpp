/*
 * Compares the SQL text that PostgresDialect builds, character by character, with fixed PostgreSQL
 * statements, and checks what PostgresDriver reports about itself. The texts are only built, not
 * sent to a server, so a slip in quoting or escaping shows as a plain string difference. One const
 * dialect serves the whole file, and the driver test ends by registering the driver and finding it
 * again by its id.
 */
#include <gtest/gtest.h>

#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverPostgres/PostgresDialect.h"
#include "OrvelDriverPostgres/PostgresDriver.h"

namespace orvel {
namespace {

const PostgresDialect dialect;

// A double quote inside a name is doubled, and a dot is just a character: schema.table comes out
// as one name, so a qualified name must be quoted part by part, as truncateSQL does.
TEST(PostgresDialect, QuotesIdentifiers) {
  const std::pair<std::string, std::string> cases[] = {
      {"users", "\"users\""}, {"a\"b", "\"a\"\"b\""}, {"schema.table", "\"schema.table\""}, {"", "\"\""}, {"it's", "\"it's\""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(dialect.quoteIdentifier(in), out) << in;
}

TEST(PostgresDialect, FixedTexts) {
  EXPECT_EQ(dialect.limitClause(1000), "LIMIT 1000");
  EXPECT_EQ(dialect.limitClause(-1), "LIMIT -1");
  EXPECT_EQ(dialect.blobLiteral(std::string("\x00\xff", 2)), "'\\x00ff'");
  EXPECT_EQ(dialect.blobLiteral(""), "'\\x'");
  EXPECT_EQ(dialect.explainPrefix(false), "EXPLAIN");
  // ANALYZE makes the server run the statement, so with this prefix an UPDATE really changes rows.
  EXPECT_EQ(dialect.explainPrefix(true), "EXPLAIN (ANALYZE, BUFFERS)");
  EXPECT_FALSE(dialect.requiresOrderByForLimit());
  EXPECT_EQ(dialect.boolLiteral(true), "TRUE");
  EXPECT_EQ(dialect.truncateSQL({"public", "t"}), "TRUNCATE TABLE \"public\".\"t\";");
  // CASE takes its first matching branch, so the test for both columns being NULL must stand
  // before the wider one on backend_type alone, or it would not be reached.
  EXPECT_EQ(*dialect.processListSQL(),
            "SELECT pid, usename AS user, datname AS db, state,\n"
            "       CASE WHEN backend_type IS NULL AND datname IS NULL\n"
            "            THEN 'server process, hidden from this role (it lacks pg_read_all_stats)'\n"
            "            WHEN backend_type IS NULL THEN 'session, hidden from this role (it lacks pg_read_all_stats)'\n"
            "            WHEN backend_type <> 'client backend' AND query = '' THEN backend_type ELSE query END AS query,\n"
            "       EXTRACT(EPOCH FROM (now() - query_start))::int AS seconds\n"
            "FROM pg_stat_activity\n"
            "WHERE pid <> pg_backend_pid() AND query IS NOT NULL\n"
            "ORDER BY query_start DESC NULLS LAST");
  // The backslash makes the underscore literal; without it LIKE would accept any character there
  // and hide a role such as pgbob along with pg_monitor.
  EXPECT_EQ(*dialect.listUsersSQL(),
            "SELECT rolname AS user, NULL AS host, rolsuper AS superuser, rolcanlogin AS can_login\n"
            "FROM pg_roles\n"
            "WHERE rolname NOT LIKE 'pg\\_%'\n"
            "ORDER BY rolname");
}

TEST(PostgresDialect, KillSessionOnlyForNumericIds) {
  EXPECT_EQ(*dialect.killSessionSQL("12345"), "SELECT pg_terminate_backend(12345)");
  // The id goes into the call without quotes, so only plain digits yield a statement; even -1
  // gives none.
  for (const char* bad : {"", "-1", "12 34", "1;DROP TABLE x", "abc"}) EXPECT_FALSE(dialect.killSessionSQL(bad)) << bad;
}

TEST(PostgresDialect, RoleStatementsIgnoreHost) {
  for (const std::optional<std::string>& host : {std::optional<std::string>{}, std::optional<std::string>{"h"}}) {
    EXPECT_EQ(*dialect.createUserSQL("bo\"b", "it's", host), "CREATE ROLE \"bo\"\"b\" WITH LOGIN PASSWORD 'it''s'");
    EXPECT_EQ(*dialect.alterUserPasswordSQL("bob", "pw", host), "ALTER ROLE \"bob\" WITH PASSWORD 'pw'");
    EXPECT_EQ(*dialect.dropUserSQL("bob", host), "DROP ROLE \"bob\"");
    EXPECT_EQ(*dialect.grantSQL("CONNECT, TEMP", "db", "bob", host), "GRANT CONNECT, TEMP ON DATABASE \"db\" TO \"bob\"");
    EXPECT_EQ(*dialect.revokeSQL("ALL", "db", "bob", host), "REVOKE ALL ON DATABASE \"db\" FROM \"bob\"");
    // A NULL datacl stands for the default privileges, which acldefault supplies so that the
    // owner's rights still show; the join drops grants to PUBLIC, whose grantee has no row in
    // pg_roles.
    EXPECT_EQ(*dialect.listGrantsSQL("o'k", host),
              "SELECT datname AS target, privilege_type AS privilege\n"
              "FROM pg_database, aclexplode(coalesce(datacl, acldefault('d', datdba))) AS acl\n"
              "JOIN pg_roles ON pg_roles.oid = acl.grantee\n"
              "WHERE pg_roles.rolname = 'o''k'\n"
              "ORDER BY datname, privilege_type");
  }
}

TEST(PostgresDialect, TimestamptzLiteralsCarryTheirOffset) {
  const Instant midnight{std::chrono::sys_days{std::chrono::year{2024} / 3 / 5}};
  EXPECT_TRUE(dialect.timestampLiteralsTakeOffset());
  // Without an offset the server would read a timestamptz literal in the session's time zone, so
  // one text could mean different instants.
  EXPECT_EQ(dialect.literal(OrvelValue::timestamp(midnight, true)), "'2024-03-05 00:00:00.000+00:00'");
  EXPECT_EQ(dialect.literal(OrvelValue::timestamp(midnight, false)), "'2024-03-05 00:00:00.000'");
}

// A text that is UTF-8 is quoted as it is; one whose bytes are not (a SQL_ASCII
// database's) becomes an escape string of ASCII whose bytes are the same.
TEST(PostgresDialect, TextsThatAreNoUTF8BecomeEscapesOfTheirBytes) {
  // One bad byte turns the whole text into an E string, where a backslash must be doubled and even
  // the valid C3 A9 is written as escapes. The second input is split into two literals because C++
  // would read \xFFb as a single hex escape.
  const struct {
    std::string text, literal;
  } cases[] = {
      {"it's \\ caf\xC3\xA9", "'it''s \\ caf\xC3\xA9'"},
      {"a\xFF" "b", "E'a\\xFFb'"},
      {"it's \\ \xC3\xA9\xC3", "E'it''s \\\\ \\xC3\\xA9\\xC3'"},
  };
  for (const auto& c : cases) EXPECT_EQ(dialect.stringLiteral(c.text), c.literal) << c.text;
  // The literal is made from the kept bytes, not from the display text, so the server gets 80 back
  // and not U+FFFD.
  EXPECT_EQ(dialect.literal(OrvelValue::textWithBytes("a\xEF\xBF\xBD", "a\x80")), "E'a\\x80'");
}

TEST(PostgresDriver, IdentityCapabilitiesAndRegistration) {
  PostgresDriver driver;
  EXPECT_EQ(driver.id(), DriverID::postgres);
  EXPECT_EQ(driver.displayName(), "PostgreSQL");
  const Capabilities c = driver.capabilities();
  EXPECT_TRUE(c.transactions && c.cancelQuery && c.multipleDatabases && c.schemas && c.explain && c.processList &&
              c.serverSideCursor && c.userManagement);
  EXPECT_FALSE(c.keyValueBrowser);
  // Two drivers alive at once return the same dialect object, so it is not a member of either.
  EXPECT_EQ(&driver.dialect(), &PostgresDriver().dialect());
  EXPECT_NE(dynamic_cast<const PostgresDialect*>(&driver.dialect()), nullptr);

  DriverRegistry::registerDriver<PostgresDriver>();
  auto found = DriverRegistry::driverType(DriverID::postgres);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->displayName(), "PostgreSQL");
}

}  // namespace
}  // namespace orvel
