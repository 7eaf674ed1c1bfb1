#include "OrvelDriverMySQL/MySQLDialect.h"

#include "OrvelPlatform/Crypto.h"

namespace orvel {

namespace {
std::string hostOrAny(const std::optional<std::string>& host) {
  return host && !host->empty() ? *host : std::string("%");
}
}  // namespace

std::string MySQLDialect::quoteIdentifier(std::string_view identifier) const {
  return quoteDoubling(identifier, '`', '`');
}

bool MySQLDialect::isZonelessDateTimeType(std::string_view declaredType) const {
  std::string name;
  for (char c : declaredType.substr(0, declaredType.find('(')))
    if (c != ' ') name.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  return name == "datetime" || name == "timestamp";
}

std::string MySQLDialect::limitClause(long long rowCount) const { return "LIMIT " + std::to_string(rowCount); }

// A backslash inside quotes is an escape in the server's default SQL mode and an
// ordinary character under NO_BACKSLASH_ESCAPES, so no quoted form of a text holding one
// reads the same in both: such a text is written as its UTF-8 bytes with the utf8mb4
// introducer, which every mode reads alike. So is a text holding a carriage return or a
// NUL, which the engine's command-line client would not pass on as they are (it reads a
// line's CR as part of its end). Other texts only double their quotes.
//
// A long value is written in base64, which takes a third more than its bytes rather than
// the double of hex: a value the server's max_allowed_packet takes fits a statement far
// more often. FROM_BASE64 too reads alike in every mode.
std::string MySQLDialect::quotedStringLiteral(std::string_view text) const {
  if (text.find_first_of(std::string_view("\\\r\0", 3)) == std::string_view::npos) return quoteDoubling(text, '\'', '\'');
  if (text.size() > kLongValueBytes) return "CONVERT(FROM_BASE64('" + crypto::base64Encode(text) + "') USING utf8mb4)";
  static const char* digits = "0123456789abcdef";
  std::string out = "_utf8mb4 X'";
  out.reserve(text.size() * 2 + 12);
  for (unsigned char c : text) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0xF]);
  }
  out.push_back('\'');
  return out;
}

std::string MySQLDialect::blobLiteral(std::string_view bytes) const {
  if (bytes.size() > kLongValueBytes) return "FROM_BASE64('" + crypto::base64Encode(bytes) + "')";
  return SQLDialect::blobLiteral(bytes);
}

std::optional<SQLDialect::ValueInPieces> MySQLDialect::valueInPieces(const OrvelValue& value, std::string_view variable,
                                                                      std::size_t maxBytes) const {
  const bool text = value.kind() == OrvelValue::Kind::text;
  if ((!text && value.kind() != OrvelValue::Kind::bytes) || maxBytes < 4096) return std::nullopt;
  const std::string_view bytes = text ? value.textValue() : value.bytesValue();
  const std::string name = "@" + std::string(variable);
  // base64 takes 4 bytes for every 3: a piece and its statement stay below maxBytes.
  const std::size_t piece = (maxBytes - 256) / 4 * 3;
  ValueInPieces out;
  for (std::size_t at = 0; at < bytes.size() || at == 0; at += piece) {
    const std::string chunk = "FROM_BASE64('" + crypto::base64Encode(bytes.substr(at, piece)) + "')";
    out.statements.push_back("SET " + name + " = " + (at == 0 ? chunk : "CONCAT(" + name + ", " + chunk + ")"));
    if (bytes.empty()) break;
  }
  out.expression = text ? "CONVERT(" + name + " USING utf8mb4)" : name;
  out.release = "SET " + name + " = NULL";
  return out;
}

// Account names, hosts and passwords must be plain quoted strings; they are written for
// the default SQL mode, with backslashes doubled.
std::string MySQLDialect::accountLiteral(std::string_view text) const {
  std::string out = "'";
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\'' || c == '\\') out.push_back(c);
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::string MySQLDialect::quotedUserAt(std::string_view user, const std::optional<std::string>& host) const {
  return accountLiteral(user) + "@" + accountLiteral(hostOrAny(host));
}

// The connection that asks is the window's own: it is left out, as on PostgreSQL.
std::optional<std::string> MySQLDialect::processListSQL() const {
  return "SELECT Id AS pid, User AS user, db AS db, State AS state,\n"
         "       Info AS query, Time AS seconds\n"
         "FROM information_schema.PROCESSLIST\n"
         "WHERE Id <> CONNECTION_ID()\n"
         "ORDER BY Time DESC";
}

std::optional<std::string> MySQLDialect::killSessionSQL(std::string_view id) const {
  if (!isValidSessionID(id)) return std::nullopt;
  return "KILL " + std::string(id);
}

// MariaDB keeps no account_locked column in mysql.user (a lock lives in global_priv), so
// an account counts as able to log in while its password has not expired: the column
// both servers have.
std::optional<std::string> MySQLDialect::listUsersSQL() const {
  return "SELECT User AS user, Host AS host, (Super_priv = 'Y') AS superuser,\n"
         "       (password_expired = 'N') AS can_login\n"
         "FROM mysql.user\n"
         "WHERE User NOT IN ('mysql.sys', 'mysql.session', 'mysql.infoschema', 'mariadb.sys')\n"
         "ORDER BY User, Host";
}

std::optional<std::string> MySQLDialect::createUserSQL(std::string_view username, std::string_view password,
                                                       const std::optional<std::string>& host) const {
  return "CREATE USER " + quotedUserAt(username, host) + " IDENTIFIED BY " + accountLiteral(password);
}

std::optional<std::string> MySQLDialect::alterUserPasswordSQL(std::string_view username, std::string_view password,
                                                              const std::optional<std::string>& host) const {
  return "ALTER USER " + quotedUserAt(username, host) + " IDENTIFIED BY " + accountLiteral(password);
}

std::optional<std::string> MySQLDialect::dropUserSQL(std::string_view username,
                                                     const std::optional<std::string>& host) const {
  return "DROP USER " + quotedUserAt(username, host);
}

std::optional<std::string> MySQLDialect::grantSQL(std::string_view privilege, std::string_view database,
                                                  std::string_view to, const std::optional<std::string>& host) const {
  return "GRANT " + std::string(privilege) + " ON " + quoteIdentifier(database) + ".* TO " + quotedUserAt(to, host);
}

std::optional<std::string> MySQLDialect::revokeSQL(std::string_view privilege, std::string_view database,
                                                   std::string_view from,
                                                   const std::optional<std::string>& host) const {
  return "REVOKE " + std::string(privilege) + " ON " + quoteIdentifier(database) + ".* FROM " +
         quotedUserAt(from, host);
}

std::optional<std::string> MySQLDialect::listGrantsSQL(std::string_view user,
                                                       const std::optional<std::string>& host) const {
  // information_schema spells an account as 'user'@'host', quotes included.
  std::string grantee = "'" + std::string(user) + "'@'" + hostOrAny(host) + "'";
  return "SELECT TABLE_SCHEMA AS target, PRIVILEGE_TYPE AS privilege\n"
         "FROM information_schema.SCHEMA_PRIVILEGES\n"
         "WHERE GRANTEE = " +
         stringLiteral(grantee) +
         "\n"
         "ORDER BY TABLE_SCHEMA, PRIVILEGE_TYPE";
}

}  // namespace orvel
