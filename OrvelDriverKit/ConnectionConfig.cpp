/*
 * Builds settings for a SQLite file, and derives from existing settings a copy aimed at a tunnel's
 * local end.
 */
#include "OrvelDriverKit/ConnectionConfig.h"

namespace orvel {

ConnectionConfig ConnectionConfig::sqlite(const std::string& path, std::optional<std::string> name) {
  ConnectionConfig config;
  config.driver = DriverID::sqlite;
  config.filePath = path;
  if (name) {
    config.name = *name;
  } else {
    auto slash = path.find_last_of('/');
    // "/data/a.db" gives "a.db"; a path ending in a slash gives an empty name.
    config.name = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  config.tlsMode = TLSMode::prefer;
  return config;
}

ConnectionConfig ConnectionConfig::replacingEndpoint(const std::string& newHost, int newPort) const {
  ConnectionConfig copy = *this;
  copy.host = newHost;
  copy.port = newPort;
  // The copy already points at the tunnel's end, so it must not ask for another tunnel.
  copy.ssh.reset();
  copy.awsAccessKeyID.reset();
  copy.awsSecretAccessKey.reset();
  copy.awsSessionToken.reset();
  copy.awsRegion.reset();
  copy.additionalHosts.reset();
  copy.mongoReplicaSet.reset();
  copy.throughTunnel = true;
  return copy;
}

}  // namespace orvel
