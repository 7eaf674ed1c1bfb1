/*
 * Opens a libpq connection from a ConnectionConfig and turns libpq failures into DriverErrors.
 * makeRawConnection gathers the settings as keyword and value pairs, blocks until the attempt
 * ends, and throws unless the connection is usable. The error functions form a chain:
 * mapResultError looks at the result first and falls back to mapConnectionError, and a query
 * failure from either goes through lostIfBroken, which asks whether the connection still stands.
 * They return the error instead of throwing it, and need a connection that has not been finished
 * yet.
 */
#include "OrvelDriverPostgres/PostgresRawConnection.h"

#include <chrono>
#include <string>
#include <vector>

#include <openssl/x509.h>

namespace orvel {

namespace {

// libpq ends its messages with a newline, so "timeout expired\n" becomes "timeout expired". Null
// gives an empty string, which callers take as no message.
std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

const char* sslMode(TLSMode mode) {
  switch (mode) {
    case TLSMode::disable: return "disable";
    case TLSMode::prefer: return "prefer";
    case TLSMode::require: return "require";
    case TLSMode::verifyCA: return "verify-ca";
    case TLSMode::verifyFull: return "verify-full";
  }
  return "prefer";
}

// Keyword/value pairs for PQconnectdbParams, owning their texts.
class ConnectParameters {
 public:
  void add(const char* keyword, std::string value) { entries_.emplace_back(keyword, std::move(value)); }
  std::vector<const char*> keywords() const { return column(true); }
  std::vector<const char*> values() const { return column(false); }

 private:
  // The pointers lead into entries_, so this object must outlive them and no add may follow:
  // growing the vector can move the strings. The closing null marks the end of the list for
  // PQconnectdbParams.
  std::vector<const char*> column(bool keys) const {
    std::vector<const char*> out;
    for (const auto& [k, v] : entries_) out.push_back(keys ? k : v.c_str());
    out.push_back(nullptr);
    return out;
  }
  std::vector<std::pair<const char*, std::string>> entries_;
};

void noticeIgnored(void*, const char*) {}

}  // namespace

PGconnPtr makeRawConnection(const ConnectionConfig& config) {
  if (!config.host) throw DriverError::connectionFailed("Missing host");

  ConnectParameters p;
  p.add("host", *config.host);
  p.add("port", std::to_string(config.port.value_or(5432)));
  p.add("user", config.username.value_or("postgres"));
  if (config.password) p.add("password", *config.password);
  if (config.database) p.add("dbname", *config.database);
  p.add("client_encoding", "UTF8");
  p.add("sslmode", sslMode(config.tlsMode));
  if (verifiesCertificate(config.tlsMode)) {
    if (config.caCertPath && config.caCertPath->empty())
      throw DriverError::connectionFailed("The CA certificate path is empty");
    // Without a CA file of its own the connection trusts the system's roots.
    p.add("sslrootcert", config.caCertPath ? *config.caCertPath : std::string(X509_get_default_cert_file()));
  }
  // A certificate path without a key path, or the reverse, counts as no identity, and neither is
  // passed on.
  const bool hasClientIdentity = config.clientCertPath && !config.clientCertPath->empty() &&
                                 config.clientKeyPath && !config.clientKeyPath->empty();
  if (config.tlsMode != TLSMode::disable && hasClientIdentity) {
    p.add("sslcert", *config.clientCertPath);
    p.add("sslkey", *config.clientKeyPath);
  }

  // A server that accepts and never answers fails the attempt; once connected, probes
  // and the limit on unacknowledged data notice a peer that vanished.
  const NetworkTimeouts& limits = config.timeouts;
  // count() drops the unit: libpq reads the connect and keepalive times in seconds but
  // tcp_user_timeout in milliseconds, so the duration types in NetworkTimeouts have to match.
  p.add("connect_timeout", std::to_string(limits.connect.count()));
  p.add("keepalives", "1");
  p.add("keepalives_idle", std::to_string(limits.keepAliveIdle.count()));
  p.add("keepalives_interval", std::to_string(limits.keepAliveInterval.count()));
  p.add("keepalives_count", std::to_string(limits.keepAliveProbes));
  p.add("tcp_user_timeout", std::to_string(limits.unacknowledged.count()));

  auto keywords = p.keywords();
  auto values = p.values();
  // expand_dbname 0: a database name is only ever a name, never a connection string.
  PGconnPtr conn(PQconnectdbParams(keywords.data(), values.data(), 0));
  if (!conn) throw DriverError::connectionFailed("out of memory");
  // A failed attempt still yields a handle, and the reason lives inside it. It is copied into a
  // string before the throw destroys the handle.
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    std::string reason = trimmed(PQerrorMessage(conn.get()));
    // This matches libpq's English wording; any other text is reported as it came.
    if (reason.find("timeout expired") != std::string::npos)
      reason = noAnswerText(*config.host, config.port.value_or(5432), limits.connect);
    throw DriverError::connectionFailed(reason);
  }
  // Server notices would otherwise go to standard error.
  PQsetNoticeProcessor(conn.get(), noticeIgnored, nullptr);
  return conn;
}

DriverError mapResultError(const PGresult* result, PGconn* conn) {
  if (result) {
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    // Decided by SQLSTATE ahead of the connection check, so a cancelled statement stays cancelled.
    if (state && std::string_view(state) == "57014") return DriverError::cancelled();
    if (const char* message = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY))
      return lostIfBroken(conn, DriverError::queryFailed(message));
    std::string text = trimmed(PQresultErrorMessage(result));
    if (!text.empty()) return lostIfBroken(conn, DriverError::queryFailed(text));
  }
  return mapConnectionError(conn);
}

DriverError mapConnectionError(PGconn* conn) {
  std::string text = trimmed(conn ? PQerrorMessage(conn) : nullptr);
  return lostIfBroken(conn, DriverError::queryFailed(text.empty() ? "unknown libpq error" : text));
}

DriverError lostIfBroken(PGconn* conn, DriverError error) {
  // Only queryFailed is rewritten: other kinds keep their meaning, and a connectionLost is not
  // wrapped twice. Without a connection there is no server to name, so the error returns
  // unchanged.
  if (!conn || PQstatus(conn) != CONNECTION_BAD || error.kind() != DriverError::Kind::queryFailed) return error;
  return DriverError::connectionLost("the connection to " + std::string(PQhost(conn)) + ":" + PQport(conn) +
                                     " broke: " + error.message());
}

}  // namespace orvel
