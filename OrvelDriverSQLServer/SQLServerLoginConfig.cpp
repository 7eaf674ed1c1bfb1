/*
 * Builds the text of one FreeTDS configuration section from an endpoint. Each caller-supplied
 * value is checked before it is appended, since the format has no quoting here and a bad value
 * would change the meaning of the lines around it. A value that does not fit is refused with an
 * exception, not trimmed or escaped.
 */
#include "OrvelDriverSQLServer/SQLServerLoginConfig.h"

#include <cctype>
#include <filesystem>
#include <fstream>

#include "OrvelDriverKit/DriverError.h"

namespace orvel {

namespace {

// The library reads lines of at most 255 bytes, stops a value at ';' or '#' and folds
// runs of white space, so such values would be read as something else.
constexpr std::size_t kMaxValueLength = 200;

// With allowSpaces, "my certs/ca.pem" passes but a name with two spaces in a row does not. Bytes
// from 0x80 up pass, so UTF-8 paths are accepted.
bool fitsConfigValue(const std::string& value, bool allowSpaces) {
  if (value.empty() || value.size() > kMaxValueLength) return false;
  // The casts matter: std::isspace is undefined for the negative values that a signed char gives
  // for non-ASCII bytes.
  if (std::isspace(static_cast<unsigned char>(value.front())) || std::isspace(static_cast<unsigned char>(value.back())))
    return false;
  char previous = 0;
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    // Control bytes include the newline, which would otherwise let a value begin a setting of its
    // own.
    if (u < 0x20 || u == 0x7F || c == ';' || c == '#') return false;
    if (c == ' ' && (!allowSpaces || previous == ' ')) return false;
    if (c == '\t') return false;
    previous = c;
  }
  return true;
}

// The three strict modes share one level; what sets them apart is written separately as
// certificate settings.
const char* encryptionLevel(TLSMode mode) {
  switch (mode) {
    case TLSMode::disable:
      return "off";
    case TLSMode::prefer:
      return "request";
    case TLSMode::require:
    case TLSMode::verifyCA:
    case TLSMode::verifyFull:
      return "require";
  }
  // Reached only by a value outside the enumerators, which then gets the strict level.
  return "require";
}

}  // namespace

std::string freeTDSConfiguration(const SQLServerEndpoint& endpoint) {
  // Brackets would end the section name early.
  if (!fitsConfigValue(endpoint.host, false) || endpoint.host.find_first_of("[]") != std::string::npos)
    throw DriverError::connectionFailed("Invalid host name for SQL Server: " + endpoint.host);
  if (endpoint.port < 1 || endpoint.port > 65535)
    throw DriverError::connectionFailed("Invalid port for SQL Server: " + std::to_string(endpoint.port));

  // The section name must equal the name passed to dbopen, so both come from serverName(): host
  // "db1" and port 1433 give "[db1:1433]".
  std::string text = "[" + endpoint.serverName() + "]\n";
  text += "\thost = " + endpoint.host + "\n";
  text += "\tport = " + std::to_string(endpoint.port) + "\n";
  text += "\ttds version = 7.4\n";
  // Without it long text and binary values would come back cut short.
  text += "\ttext size = 2147483647\n";
  text += std::string("\tencryption = ") + encryptionLevel(endpoint.tlsMode) + "\n";

  if (verifiesCertificate(endpoint.tlsMode)) {
    std::string caFile = "system";
    // An empty path counts as no path and keeps "system".
    if (endpoint.caCertPath && !endpoint.caCertPath->empty()) {
      const std::string& path = *endpoint.caCertPath;
      if (!fitsConfigValue(path, true))
        throw DriverError::connectionFailed("The CA certificate path cannot be passed to FreeTDS: " + path);
      std::error_code ignored;
      // The error_code overload returns false on a file system failure instead of throwing its own
      // exception type, so the caller still sees a DriverError.
      if (!std::filesystem::is_regular_file(path, ignored) || !std::ifstream(path).good())
        throw DriverError::connectionFailed("Cannot read the CA certificate file: " + path);
      caFile = path;
    }
    text += "\tca file = " + caFile + "\n";
    text += std::string("\tcheck certificate hostname = ") +
            (endpoint.tlsMode == TLSMode::verifyFull ? "yes" : "no") + "\n";
  }
  return text;
}

}  // namespace orvel
