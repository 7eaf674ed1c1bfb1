#pragma once
// The Connector/C session underneath every MySQL connection: opening one from a
// ConnectionConfig (TLS included) and turning the library's errors into DriverError.
#include <memory>
#include <string>

#include <mysql.h>

#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelDriverKit/DriverError.h"

namespace orvel {

struct MySQLCloser {
  void operator()(MYSQL* mysql) const noexcept { mysql_close(mysql); }
};
using MySQLHandle = std::unique_ptr<MYSQL, MySQLCloser>;

struct MySQLStatementCloser {
  void operator()(MYSQL_STMT* stmt) const noexcept { mysql_stmt_close(stmt); }
};
using MySQLStatementHandle = std::unique_ptr<MYSQL_STMT, MySQLStatementCloser>;

struct MySQLResultFreer {
  void operator()(MYSQL_RES* result) const noexcept { mysql_free_result(result); }
};
using MySQLResultHandle = std::unique_ptr<MYSQL_RES, MySQLResultFreer>;

// Server error numbers the driver acts on.
inline constexpr unsigned kMySQLQueryInterrupted = 1317;       // ER_QUERY_INTERRUPTED (KILL QUERY)
inline constexpr unsigned kMySQLUnsupportedPrepared = 1295;    // ER_UNSUPPORTED_PS

// Opens a TCP session for `config`: its host (required), port (3306), user (root),
// database (none), TLS mode and network time-outs, with keep-alive probes on the socket.
// Throws DriverError::connectionFailed ("No answer from ..." when the server did not
// answer in time).
MySQLHandle openMySQLSession(const ConnectionConfig& config);

// A server error's own message; the client library's errors say "MySQL error: " first.
std::string mysqlErrorText(unsigned errorNumber, const char* message);
// Classifies by error number: an interrupted statement is `cancelled`; a connection
// that broke is `connectionLost` naming the server of `session` (when given); all else a
// query failure.
DriverError mapMySQLError(unsigned errorNumber, const char* message, const MYSQL* session = nullptr);
inline DriverError mapMySQLError(MYSQL* mysql) { return mapMySQLError(mysql_errno(mysql), mysql_error(mysql), mysql); }
// A statement's error; some failures (such as a kill while rows arrive) are recorded
// on the session rather than on the statement.
inline DriverError mapMySQLError(MYSQL_STMT* stmt) {
  if (mysql_stmt_errno(stmt) == 0 && stmt->mysql) return mapMySQLError(stmt->mysql);
  return mapMySQLError(mysql_stmt_errno(stmt), mysql_stmt_error(stmt), stmt->mysql);
}
// The server refused to prepare the statement; it can still run as plain text.
inline bool isUnsupportedPreparedStatement(unsigned errorNumber) {
  return errorNumber == kMySQLUnsupportedPrepared;
}

}  // namespace orvel
