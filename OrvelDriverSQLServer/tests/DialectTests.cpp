/*
 * Pins the exact SQL text that SQLServerDialect produces and the identity and capabilities that
 * SQLServerDriver reports. No server is contacted: the tests compare strings and flags only. Most
 * expectations sit in one table of actual and expected pairs checked by a single loop, while
 * refusals and properties that do not fit a text comparison have their own tests. Whole statements
 * are compared, so even a changed space or line break in a catalogue query fails.
 */
#include <gtest/gtest.h>

#include "OrvelDriverSQLServer/SQLServerDialect.h"
#include "OrvelDriverSQLServer/SQLServerDriver.h"

using namespace orvel;

namespace {
// Const and shared by the tests, so only const methods can be called on it.
const SQLServerDialect d;
const std::optional<std::string> noHost;
}  // namespace

// Builders that return an optional are dereferenced while the table is being filled. A case
// belongs here only if it yields a value; dereferencing an empty optional is undefined, not a test
// failure.
TEST(SQLServerDialect, Texts) {
  struct Case {
    std::string actual;
    std::string expected;
  };
  // Only the closing bracket is doubled, so "a]b" becomes [a]]b] while "x[y" keeps its single
  // bracket. ORDER BY (SELECT NULL) appears because SQL Server accepts OFFSET and FETCH only after
  // an ORDER BY. The first blob is given an explicit length of 3, as its leading zero byte would
  // otherwise end the string. The user cases pass differing hosts to show that the host leaves no
  // trace in the statement.
  const Case cases[] = {
      {d.quoteIdentifier("a]b"), "[a]]b]"},
      {d.quoteIdentifier("x[y"), "[x[y]"},
      {d.quoteIdentifier(""), "[]"},
      {d.limitClause(0), "OFFSET 0 ROWS FETCH NEXT 0 ROWS ONLY"},
      {d.limitClause(-5), "OFFSET 0 ROWS FETCH NEXT -5 ROWS ONLY"},
      {d.select({std::nullopt, "t"}, std::nullopt, std::nullopt, 100, 200),
       "SELECT * FROM [t] ORDER BY (SELECT NULL) OFFSET 200 ROWS FETCH NEXT 100 ROWS ONLY"},
      {d.blobLiteral(std::string("\x00\xAB\x10", 3)), "0x00ab10"},
      {d.blobLiteral(""), "0x"},
      {d.boolLiteral(true), "1"},
      {d.boolLiteral(false), "0"},
      {d.literal(OrvelValue::fromBool(true)), "1"},
      {d.literal(OrvelValue::text("it's")), "N'it''s'"},
      {d.literal(OrvelValue::text("日本語")), "N'日本語'"},
      {d.literal(OrvelValue::text("")), "N''"},
      {d.literal(OrvelValue::bytes("\x01")), "0x01"},
      {d.stringLiteral("o'neil"), "N'o''neil'"},
      {d.beginTransactionSQL(), "BEGIN TRANSACTION"},
      {*d.killSessionSQL("57"), "KILL 57"},
      {*d.createUserSQL("bob", "p'w", noHost), "CREATE LOGIN [bob] WITH PASSWORD = N'p''w'"},
      {*d.createUserSQL("bob", "p'w", std::string("%")), "CREATE LOGIN [bob] WITH PASSWORD = N'p''w'"},
      {*d.alterUserPasswordSQL("b]ob", "x", std::string("h")), "ALTER LOGIN [b]]ob] WITH PASSWORD = N'x'"},
      {*d.dropUserSQL("bob", std::string("h")), "DROP LOGIN [bob]"},
      {*d.grantSQL("sysadmin", "anything", "bob", noHost), "ALTER SERVER ROLE [sysadmin] ADD MEMBER [bob]"},
      {*d.revokeSQL("sysadmin", "anything", "bob", noHost), "ALTER SERVER ROLE [sysadmin] DROP MEMBER [bob]"},
      {*d.listGrantsSQL("o'neil", noHost),
       "SELECT sr.name AS target, 'server role' AS privilege\nFROM sys.server_role_members srm\n"
       "JOIN sys.server_principals sr ON sr.principal_id = srm.role_principal_id\n"
       "JOIN sys.server_principals m ON m.principal_id = srm.member_principal_id\n"
       "WHERE m.name = N'o''neil'\nORDER BY sr.name"},
      {*d.listUsersSQL(),
       "SELECT name AS [user], NULL AS host, IS_SRVROLEMEMBER('sysadmin', name) AS superuser,\n"
       "       CASE WHEN is_disabled = 0 THEN 1 ELSE 0 END AS can_login\nFROM sys.sql_logins\n"
       "WHERE name NOT LIKE '##%'\nORDER BY name"},
      {*d.processListSQL(),
       "SELECT r.session_id AS pid, s.login_name AS [user], DB_NAME(r.database_id) AS db,\n"
       "       r.status AS state, t.text AS query,\n"
       "       DATEDIFF(SECOND, r.start_time, GETDATE()) AS seconds\nFROM sys.dm_exec_requests r\n"
       "JOIN sys.dm_exec_sessions s ON s.session_id = r.session_id\n"
       "CROSS APPLY sys.dm_exec_sql_text(r.sql_handle) t\n"
       "WHERE r.session_id <> @@SPID AND t.text IS NOT NULL\nORDER BY r.start_time DESC"},
      {d.truncateSQL({std::string("sales"), "t"}), "TRUNCATE TABLE [sales].[t];"},
      {d.truncateSQL({std::nullopt, "t"}), "TRUNCATE TABLE [t];"},
      {d.selectAll({std::string("d"), "t"}, 1000), "SELECT * FROM [d].[t] ORDER BY (SELECT NULL) OFFSET 0 ROWS FETCH NEXT 1000 ROWS ONLY"},
      {d.explainPrefix(true),
       "SET SHOWPLAN_XML ON;\n-- DizuvAD: SQL Server's plan output needs a multi-statement SET/run/SET sequence, "
       "not a text prefix \u2014 see SQLServerDialect.explainPrefix's doc comment. This EXPLAIN is a known v1 gap."},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run shows every wrong text; the printed
  // strings identify the case.
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(SQLServerDialect, ExplainPrefixIsTheSameForBothModes) {
  EXPECT_EQ(d.explainPrefix(true), d.explainPrefix(false));
  EXPECT_EQ(d.explainPrefix(false).size(), 207u);
}

TEST(SQLServerDialect, KillRefusesIdsThatAreNotNumbers) {
  // The id becomes part of the statement text, as in KILL 57, so anything but plain digits must
  // yield no statement. The samples cover an empty id, a trailing letter, a leading space, a sign
  // and an appended second statement.
  for (const char* id : {"", "5a", " 57", "-1", "1;DROP"}) EXPECT_FALSE(d.killSessionSQL(id)) << id;
}

TEST(SQLServerDriver, Identity) {
  SQLServerDriver driver;
  EXPECT_EQ(driver.id(), DriverID::sqlserver);
  EXPECT_EQ(driver.displayName(), "SQL Server");
  auto c = driver.capabilities();
  // Joined into one check, so a failure does not say which flag is off.
  EXPECT_TRUE(c.transactions && c.multipleDatabases && c.schemas && c.explain && c.processList &&
              c.serverSideCursor && c.userManagement);
  EXPECT_FALSE(c.cancelQuery);
  EXPECT_FALSE(c.keyValueBrowser);
  // Compares addresses while both drivers are alive, so it passes only if separate driver objects
  // hand out the same dialect object.
  EXPECT_EQ(&driver.dialect(), &SQLServerDriver().dialect());
  EXPECT_EQ(driver.dialect().quoteIdentifier("t"), "[t]");
}
