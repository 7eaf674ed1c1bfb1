#include "OrvelDriverMySQL/MySQLClient.h"

#include <arpa/inet.h>

#include <chrono>
#include <fstream>
#include <mutex>

#include <errmsg.h>
#include <mysqld_error.h>

namespace orvel {

namespace {

// The system's trusted roots, for verifying modes that name no CA file of their own.
constexpr const char* kSystemCABundle = "/etc/ssl/certs/ca-certificates.crt";

void initialiseLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

bool isNumericAddress(const std::string& host) {
  unsigned char buffer[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

bool isReadable(const std::string& path) { return std::ifstream(path).good(); }

void setOption(MYSQL* mysql, mysql_option option, const void* value) {
  if (mysql_optionsv(mysql, option, value) != 0)
    throw DriverError::connectionFailed("MySQL error: the client library refused a connection option");
}

// A client certificate is offered only when both files are named and readable; a
// missing or unreadable one leaves the connection without a client identity.
void applyClientIdentity(MYSQL* mysql, const ConnectionConfig& config) {
  if (!config.clientCertPath || config.clientCertPath->empty() || !config.clientKeyPath ||
      config.clientKeyPath->empty())
    return;
  if (!isReadable(*config.clientCertPath) || !isReadable(*config.clientKeyPath)) return;
  setOption(mysql, MYSQL_OPT_SSL_CERT, config.clientCertPath->c_str());
  setOption(mysql, MYSQL_OPT_SSL_KEY, config.clientKeyPath->c_str());
}

void applyTLS(MYSQL* mysql, const ConnectionConfig& config, const std::string& host) {
  const my_bool on = 1, off = 0;
  switch (config.tlsMode) {
    case TLSMode::disable:
      return;
    case TLSMode::prefer:
      // Encrypts when the server offers TLS, without checking its certificate; a
      // server without TLS is used in clear.
      setOption(mysql, MYSQL_OPT_SSL_CIPHER, "DEFAULT");
      setOption(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &off);
      break;
    case TLSMode::require:
      setOption(mysql, MYSQL_OPT_SSL_ENFORCE, &on);
      setOption(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &off);
      break;
    case TLSMode::verifyCA:
    case TLSMode::verifyFull: {
      setOption(mysql, MYSQL_OPT_SSL_ENFORCE, &on);
      // A CA file makes the library verify the chain during the handshake.
      const std::string ca = config.caCertPath ? *config.caCertPath : kSystemCABundle;
      setOption(mysql, MYSQL_OPT_SSL_CA, ca.c_str());
      // The name check is for verifyFull; a numeric address has no name to check.
      bool checkName = config.tlsMode == TLSMode::verifyFull && !isNumericAddress(host);
      setOption(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, checkName ? &on : &off);
      break;
    }
  }
  applyClientIdentity(mysql, config);
}

}  // namespace

std::string mysqlErrorText(unsigned errorNumber, const char* message) {
  const std::string text = message ? message : "";
  if (errorNumber == CR_SERVER_GONE_ERROR || errorNumber == CR_SERVER_LOST) return "MySQL error: Connection closed.";
  // Client-side errors are numbered from 2000 on; below that the server sent them, in words
  // that stand on their own after the error's kind ("Query failed: ").
  if (errorNumber > 0 && errorNumber < CR_MIN_ERROR) return text;
  return "MySQL error: " + text;
}

DriverError mapMySQLError(unsigned errorNumber, const char* message, const MYSQL* session) {
  if (errorNumber == kMySQLQueryInterrupted) return DriverError::cancelled();
  // Only a READ ONLY transaction says this: the server's own word that the statement writes.
  if (errorNumber == ER_CANT_EXECUTE_IN_READ_ONLY_TRANSACTION) return DriverError::refusedAsWrite(message ? message : "");
  if (session && session->host && (errorNumber == CR_SERVER_GONE_ERROR || errorNumber == CR_SERVER_LOST))
    return DriverError::connectionLost("the connection to " + std::string(session->host) + ":" +
                                       std::to_string(session->port) + " broke: " + (message ? message : ""));
  return DriverError::queryFailed(mysqlErrorText(errorNumber, message));
}

MySQLHandle openMySQLSession(const ConnectionConfig& config) {
  if (!config.host) throw DriverError::connectionFailed("Missing host");
  initialiseLibraryOnce();
  MySQLHandle mysql(mysql_init(nullptr));
  if (!mysql) throw DriverError::connectionFailed("MySQL error: out of memory");

  const std::string& host = *config.host;
  // Always TCP: the library would take "localhost" for its Unix socket.
  const unsigned protocol = MYSQL_PROTOCOL_TCP;
  setOption(mysql.get(), MYSQL_OPT_PROTOCOL, &protocol);
  setOption(mysql.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // The connect time-out covers reaching the server and its first packet. The read
  // time-out covers every later read, a running statement's silence included, so it is
  // generous; a peer that vanished is noticed sooner by the keep-alive probes.
  const NetworkTimeouts& limits = config.timeouts;
  const unsigned connectSeconds = static_cast<unsigned>(limits.connect.count());
  const unsigned readSeconds = static_cast<unsigned>(limits.read.count());
  const unsigned writeSeconds = static_cast<unsigned>(limits.write.count());
  setOption(mysql.get(), MYSQL_OPT_CONNECT_TIMEOUT, &connectSeconds);
  setOption(mysql.get(), MYSQL_OPT_READ_TIMEOUT, &readSeconds);
  setOption(mysql.get(), MYSQL_OPT_WRITE_TIMEOUT, &writeSeconds);
  applyTLS(mysql.get(), config, host);

  const unsigned port = config.port ? static_cast<unsigned>(*config.port) : 3306u;
  const std::string user = config.username ? *config.username : "root";
  const char* database = config.database ? config.database->c_str() : nullptr;
  const char* password = config.password ? config.password->c_str() : nullptr;
  const auto started = std::chrono::steady_clock::now();
  if (!mysql_real_connect(mysql.get(), host.c_str(), user.c_str(), password, database, port, nullptr,
                          CLIENT_MULTI_RESULTS)) {
    // The library's texts for a time-out differ by the step that waited; the clock does not.
    if (std::chrono::steady_clock::now() - started >= limits.connect - std::chrono::milliseconds(250))
      throw DriverError::connectionFailed(noAnswerText(host, static_cast<int>(port), limits.connect));
    throw DriverError::connectionFailed(mysqlErrorText(mysql_errno(mysql.get()), mysql_error(mysql.get())));
  }
  applyKeepAlive(static_cast<int>(mysql_get_socket(mysql.get())), limits);
  // The library may fall back to clear text when the server offers no TLS; the modes
  // that require encryption refuse such a session.
  if (config.tlsMode != TLSMode::disable && config.tlsMode != TLSMode::prefer && !mysql_get_ssl_cipher(mysql.get()))
    throw DriverError::connectionFailed("MySQL error: the server does not offer TLS, which this connection requires");
  return mysql;
}

}  // namespace orvel
