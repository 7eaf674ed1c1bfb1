#pragma once
// The client library's settings for one login. DB-Library has no call for the encryption
// level or the certificate checks; they exist only in its configuration file format, so
// each login gets a private file with one section for its server.
#include <optional>
#include <string>

#include "OrvelDriverKit/ConnectionConfig.h"

namespace orvel {

struct SQLServerEndpoint {
  std::string host;
  int port = 1433;
  TLSMode tlsMode = TLSMode::prefer;
  std::optional<std::string> caCertPath;

  // The server name given to dbopen, and the name of the file's section: "host:port".
  std::string serverName() const { return host + ":" + std::to_string(port); }
};

// The configuration text: host, port, TDS 7.4, the encryption level of the TLS mode and,
// for the verifying modes, the trusted certificates (the CA file, or the system's store
// when none is given) and whether the host name must match. Throws
// DriverError::connectionFailed when a value cannot be written into the format or the
// CA file cannot be read, rather than connecting with weaker checks.
std::string freeTDSConfiguration(const SQLServerEndpoint& endpoint);

}  // namespace orvel
