/*
 * Builds PostgreSQL's SQL text for identifiers, literals, sessions, roles and database privileges.
 * Nothing here talks to a server or keeps state: the methods turn their arguments into strings for
 * the caller to run. Names pass through quoteIdentifier and passwords through stringLiteral, and
 * the pid column of processListSQL is the id killSessionSQL works on. The optional last argument
 * of the role and grant methods is ignored.
 */
#include "OrvelDriverPostgres/PostgresDialect.h"

#include "OrvelPlatform/Crypto.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

// Quoting also preserves upper case, which PostgreSQL folds to lower in a bare name, so callers
// must pass the exact stored spelling.
std::string PostgresDialect::quoteIdentifier(std::string_view identifier) const {
  return quoteDoubling(identifier, '"', '"');
}

std::string PostgresDialect::limitClause(long long rowCount) const { return "LIMIT " + std::to_string(rowCount); }

// Uses bytea's hex input form; the plain quotes rely on standard_conforming_strings being on, so
// that the backslash stays an ordinary character.
std::string PostgresDialect::blobLiteral(std::string_view bytes) const {
  return "'\\x" + crypto::hexLower(bytes) + "'";
}

// Text that is not valid UTF-8 becomes an E'' literal with its high bytes spelled out, keeping the
// statement itself ASCII: the bytes 61 27 E9 give E'a''\xE9'. PostgreSQL reads at most two digits
// after \x, so a digit that follows is not swallowed.
std::string PostgresDialect::quotedStringLiteral(std::string_view text) const {
  if (unicode::isASCII(text) || unicode::isValidUTF8(text)) return SQLDialect::quotedStringLiteral(text);
  static const char* digits = "0123456789ABCDEF";
  std::string out = "E'";
  out.reserve(text.size() * 2 + 3);
  for (unsigned char c : text) {
    // Inside E'' a backslash starts an escape, so it needs doubling just as the quote does.
    if (c == '\'' || c == '\\') {
      out += {static_cast<char>(c), static_cast<char>(c)};
    } else if (c >= 0x80) {
      out += {'\\', 'x', digits[c >> 4], digits[c & 0xF]};
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "'";
}

std::string PostgresDialect::explainPrefix(bool analyze) const {
  return analyze ? "EXPLAIN (ANALYZE, BUFFERS)" : "EXPLAIN";
}

// `seconds` counts from the start of the latest statement, so for an idle session it includes the
// time since that statement ended.
std::optional<std::string> PostgresDialect::processListSQL() const {
  // The server's own processes have no statement: their kind ("checkpointer",
  // "autovacuum launcher") names them in its place. A role without pg_read_all_stats sees
  // neither kind nor statement of processes not its own (backend_type is NULL for them):
  // what it does see, a database or none, tells a session from a process of the server.
  return "SELECT pid, usename AS user, datname AS db, state,\n"
         "       CASE WHEN backend_type IS NULL AND datname IS NULL\n"
         "            THEN 'server process, hidden from this role (it lacks pg_read_all_stats)'\n"
         "            WHEN backend_type IS NULL THEN 'session, hidden from this role (it lacks pg_read_all_stats)'\n"
         "            WHEN backend_type <> 'client backend' AND query = '' THEN backend_type ELSE query END AS query,\n"
         "       EXTRACT(EPOCH FROM (now() - query_start))::int AS seconds\n"
         "FROM pg_stat_activity\n"
         "WHERE pid <> pg_backend_pid() AND query IS NOT NULL\n"
         "ORDER BY query_start DESC NULLS LAST";
}

// The id is pasted in unquoted, so anything isValidSessionID rejects yields no statement. This
// ends the whole session, not just its running query.
std::optional<std::string> PostgresDialect::killSessionSQL(std::string_view id) const {
  if (!isValidSessionID(id)) return std::nullopt;
  return "SELECT pg_terminate_backend(" + std::string(id) + ")";
}

// The backslash makes the underscore literal in LIKE: pg_monitor is hidden, pgadmin is listed.
std::optional<std::string> PostgresDialect::listUsersSQL() const {
  return "SELECT rolname AS user, NULL AS host, rolsuper AS superuser, rolcanlogin AS can_login\n"
         "FROM pg_roles\n"
         "WHERE rolname NOT LIKE 'pg\\_%'\n"
         "ORDER BY rolname";
}

std::optional<std::string> PostgresDialect::createUserSQL(std::string_view username, std::string_view password,
                                                          const std::optional<std::string>&) const {
  return "CREATE ROLE " + quoteIdentifier(username) + " WITH LOGIN PASSWORD " + stringLiteral(password);
}

std::optional<std::string> PostgresDialect::alterUserPasswordSQL(std::string_view username, std::string_view password,
                                                                 const std::optional<std::string>&) const {
  return "ALTER ROLE " + quoteIdentifier(username) + " WITH PASSWORD " + stringLiteral(password);
}

std::optional<std::string> PostgresDialect::dropUserSQL(std::string_view username,
                                                        const std::optional<std::string>&) const {
  return "DROP ROLE " + quoteIdentifier(username);
}

// The privilege is a keyword and cannot be quoted, so it goes in exactly as given.
std::optional<std::string> PostgresDialect::grantSQL(std::string_view privilege, std::string_view on,
                                                     std::string_view to, const std::optional<std::string>&) const {
  return "GRANT " + std::string(privilege) + " ON DATABASE " + quoteIdentifier(on) + " TO " + quoteIdentifier(to);
}

std::optional<std::string> PostgresDialect::revokeSQL(std::string_view privilege, std::string_view on,
                                                      std::string_view from, const std::optional<std::string>&) const {
  return "REVOKE " + std::string(privilege) + " ON DATABASE " + quoteIdentifier(on) + " FROM " +
         quoteIdentifier(from);
}

// A NULL datacl means default privileges, which acldefault supplies. Grants to PUBLIC have grantee
// 0, which matches no role, so the join drops them.
std::optional<std::string> PostgresDialect::listGrantsSQL(std::string_view user,
                                                          const std::optional<std::string>&) const {
  return "SELECT datname AS target, privilege_type AS privilege\n"
         "FROM pg_database, aclexplode(coalesce(datacl, acldefault('d', datdba))) AS acl\n"
         "JOIN pg_roles ON pg_roles.oid = acl.grantee\n"
         "WHERE pg_roles.rolname = " +
         stringLiteral(user) + "\nORDER BY datname, privilege_type";
}

}  // namespace orvel
