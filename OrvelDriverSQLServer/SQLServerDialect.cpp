/*
 * Builds the T-SQL text for paging, literals, plans, sessions, logins and server roles without
 * running any of it. Names pass through quoteIdentifier and text values through stringLiteral
 * before they are joined to a statement, and a new statement must do the same. The host parameters
 * and the object of a grant are ignored, since logins and server roles have neither.
 */
#include "OrvelDriverSQLServer/SQLServerDialect.h"

#include "OrvelPlatform/Crypto.h"

namespace orvel {

std::string SQLServerDialect::quoteIdentifier(std::string_view identifier) const {
  return quoteDoubling(identifier, '[', ']');
}

// T-SQL accepts OFFSET and FETCH only after an ORDER BY, which requiresOrderByForLimit() tells the
// caller. FETCH also needs the OFFSET part, so a plain limit says OFFSET 0.
std::string SQLServerDialect::limitClause(long long rowCount) const {
  return "OFFSET 0 ROWS FETCH NEXT " + std::to_string(rowCount) + " ROWS ONLY";
}

// The offset counts rows, not pages: the third page of 50 rows is pageClause(50, 100), giving
// OFFSET 100 ROWS FETCH NEXT 50 ROWS ONLY.
std::string SQLServerDialect::pageClause(long long rowCount, long long offset) const {
  return "OFFSET " + std::to_string(offset) + " ROWS FETCH NEXT " + std::to_string(rowCount) + " ROWS ONLY";
}

// Written without quotes, so the server reads it as binary and not as text. Empty input gives 0x,
// which T-SQL takes as an empty binary value.
std::string SQLServerDialect::blobLiteral(std::string_view bytes) const { return "0x" + crypto::hexLower(bytes); }

std::string SQLServerDialect::explainPrefix(bool /*analyze*/) const {
  return "SET SHOWPLAN_XML ON;\n-- DizuvAD: SQL Server's plan output needs a multi-statement SET/run/SET "
         "sequence, not a text prefix \u2014 see SQLServerDialect.explainPrefix's doc comment. This EXPLAIN is a "
         "known v1 gap.";
}

// STATISTICS XML really runs the statement and adds the plan with its actual figures, so analyzing
// a DELETE deletes the rows. SHOWPLAN_XML only compiles the statement and returns the estimated
// plan.
std::optional<SQLDialect::ExplainMode> SQLServerDialect::explainMode(bool analyze) const {
  if (analyze) return ExplainMode{"SET STATISTICS XML ON", "SET STATISTICS XML OFF"};
  return ExplainMode{"SET SHOWPLAN_XML ON", "SET SHOWPLAN_XML OFF"};
}

// USER is a reserved word in T-SQL, so the column alias is bracketed.
std::optional<std::string> SQLServerDialect::processListSQL() const {
  // Lists only sessions with a request in progress, so idle ones do not appear. The session that
  // runs this query is left out through @@SPID, and the most recently started request comes first.
  return "SELECT r.session_id AS pid, s.login_name AS [user], DB_NAME(r.database_id) AS db,\n"
         "       r.status AS state, t.text AS query,\n"
         "       DATEDIFF(SECOND, r.start_time, GETDATE()) AS seconds\n"
         "FROM sys.dm_exec_requests r\n"
         "JOIN sys.dm_exec_sessions s ON s.session_id = r.session_id\n"
         "CROSS APPLY sys.dm_exec_sql_text(r.sql_handle) t\n"
         "WHERE r.session_id <> @@SPID AND t.text IS NOT NULL\n"
         "ORDER BY r.start_time DESC";
}

std::optional<std::string> SQLServerDialect::killSessionSQL(std::string_view id) const {
  // KILL takes a bare session number, so the id goes into the text unquoted. An id that fails the
  // check yields no statement at all.
  if (!isValidSessionID(id)) return std::nullopt;
  return "KILL " + std::string(id);
}

std::optional<std::string> SQLServerDialect::listUsersSQL() const {
  // sys.sql_logins holds only logins with SQL Server authentication, so Windows logins are missing
  // here. Names starting with ## belong to the server's internal logins. is_disabled is turned
  // round to give can_login.
  return "SELECT name AS [user], NULL AS host, IS_SRVROLEMEMBER('sysadmin', name) AS superuser,\n"
         "       CASE WHEN is_disabled = 0 THEN 1 ELSE 0 END AS can_login\n"
         "FROM sys.sql_logins\n"
         "WHERE name NOT LIKE '##%'\n"
         "ORDER BY name";
}

std::optional<std::string> SQLServerDialect::createUserSQL(std::string_view username, std::string_view password,
                                                           const std::optional<std::string>& /*host*/) const {
  // This creates a login on the server but no user in any database. The password has to be a
  // literal, as CREATE LOGIN accepts no variable there.
  return "CREATE LOGIN " + quoteIdentifier(username) + " WITH PASSWORD = " + stringLiteral(password);
}

std::optional<std::string> SQLServerDialect::alterUserPasswordSQL(std::string_view username,
                                                                  std::string_view password,
                                                                  const std::optional<std::string>& /*host*/) const {
  return "ALTER LOGIN " + quoteIdentifier(username) + " WITH PASSWORD = " + stringLiteral(password);
}

std::optional<std::string> SQLServerDialect::dropUserSQL(std::string_view username,
                                                         const std::optional<std::string>& /*host*/) const {
  // Database users mapped to the login are not removed with it.
  return "DROP LOGIN " + quoteIdentifier(username);
}

// Privileges are server roles here; the object does not apply.
std::optional<std::string> SQLServerDialect::grantSQL(std::string_view privilege, std::string_view /*on*/,
                                                      std::string_view to,
                                                      const std::optional<std::string>& /*host*/) const {
  // The privilege is the name of a role, for example sysadmin, so it is quoted as an identifier
  // and not as text.
  return "ALTER SERVER ROLE " + quoteIdentifier(privilege) + " ADD MEMBER " + quoteIdentifier(to);
}

std::optional<std::string> SQLServerDialect::revokeSQL(std::string_view privilege, std::string_view /*on*/,
                                                       std::string_view from,
                                                       const std::optional<std::string>& /*host*/) const {
  return "ALTER SERVER ROLE " + quoteIdentifier(privilege) + " DROP MEMBER " + quoteIdentifier(from);
}

std::optional<std::string> SQLServerDialect::listGrantsSQL(std::string_view user,
                                                           const std::optional<std::string>& /*host*/) const {
  // sys.server_principals is joined twice, as sr for the role and as m for the member. Only direct
  // memberships are found, not those that come through another role.
  return "SELECT sr.name AS target, 'server role' AS privilege\n"
         "FROM sys.server_role_members srm\n"
         "JOIN sys.server_principals sr ON sr.principal_id = srm.role_principal_id\n"
         "JOIN sys.server_principals m ON m.principal_id = srm.member_principal_id\n"
         "WHERE m.name = " +
         stringLiteral(user) + "\nORDER BY sr.name";
}

// Doubles each single quote: O'Brien becomes N'O''Brien'. The 3 reserved bytes are for the N and
// the outer quotes; doubled quotes may make the string grow further.
std::string SQLServerDialect::quotedStringLiteral(std::string_view text) const {
  std::string out = "N'";
  out.reserve(text.size() + 3);
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

}  // namespace orvel
