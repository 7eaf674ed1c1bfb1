/*
 * Turns a connection profile into store columns and back, and joins it with its secrets into a
 * ConnectionConfig. fromRow takes the engine and the TLS mode as plain text; they are resolved
 * only in driver() and makeConfig, so a text that names no engine survives being loaded and saved
 * again. The secrets come in as arguments of makeConfig and never reach columns(). A new field has
 * to be added to columns(), fromRow and the hash as well as to the struct, and to makeConfig if a
 * connection needs it.
 */
#include "OrvelStore/ConnectionProfile.h"

#include "OrvelPlatform/Hasher.h"
#include "OrvelStore/ConnectionSecrets.h"

namespace orvel {

namespace {

// Split at commas, trim spaces and tabs, drop empty pieces; none when nothing is left.
std::optional<std::vector<std::string>> additionalHostList(const std::string& text) {
  std::vector<std::string> hosts;
  std::size_t start = 0;
  // With `<=` the piece after a trailing comma still gets its turn, and `comma + 1` then puts
  // start past the end, which stops the loop. "h1, h2,," has 8 characters and gives the pieces
  // "h1", " h2", "" and "", of which h1 and h2 are kept.
  while (start <= text.size()) {
    auto comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string_view piece(text.data() + start, comma - start);
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
    if (!piece.empty()) hosts.emplace_back(piece);
    start = comma + 1;
  }
  if (hosts.empty()) return std::nullopt;
  return hosts;
}

}  // namespace

std::optional<DriverID> ConnectionProfile::driver() const { return fromRawValue<DriverID>(driverID); }

ConnectionConfig ConnectionProfile::makeConfig(const std::optional<std::string>& password,
                                               const std::optional<std::string>& sshPassword,
                                               const std::optional<std::string>& sshPassphrase,
                                               const std::optional<std::string>& elasticsearchAPIKey) const {
  // Stays an optional for the comparisons below: an unknown driverID equals no engine, so it takes
  // the plain username, password and database path, while c.driver falls back to sqlite.
  auto engine = driver();
  bool dynamo = engine == DriverID::dynamodb;
  bool mongo = engine == DriverID::mongodb;
  ConnectionConfig c;
  c.driver = engine.value_or(DriverID::sqlite);
  c.name = name;
  c.filePath = filePath;
  c.host = host;
  c.port = port;
  // For DynamoDB these three values are the access key id, the secret key and the region, so they
  // are left out here and go into the aws fields further down.
  if (!dynamo) {
    c.username = username;
    c.password = password;
    c.database = database;
  }
  c.tlsMode = fromRawValue<TLSMode>(tlsMode).value_or(TLSMode::prefer);
  c.caCertPath = tlsCACertPath;
  c.clientCertPath = tlsClientCertPath;
  c.clientKeyPath = tlsClientKeyPath;
  // c.ssh is filled only when SSH is switched on and both host and user name are present;
  // otherwise it keeps its default and the two SSH secrets go unused.
  if (sshEnabled && sshHost && sshUsername) {
    SSHConfig ssh;
    ssh.host = *sshHost;
    ssh.port = sshPort.value_or(22);
    ssh.username = *sshUsername;
    ssh.password = sshPassword;
    ssh.privateKeyPath = sshKeyPath;
    ssh.keyPassphrase = sshPassphrase;
    c.ssh = std::move(ssh);
  }
  if (dynamo) {
    c.awsAccessKeyID = username;
    c.awsSecretAccessKey = password;
    c.awsRegion = database;
  }
  if (mongo) {
    // A text of nothing but commas and blanks, such as " , ", ends as none, not as an empty list.
    if (mongoAdditionalHosts) c.additionalHosts = additionalHostList(*mongoAdditionalHosts);
    c.mongoReplicaSet = mongoReplicaSet;
    c.mongoAuthSource = mongoAuthSource;
  }
  // Both conditions count: a key that is passed in while the switch is off, or for another engine,
  // is not handed on.
  if (engine == DriverID::elasticsearch && elasticsearchAPIKeyEnabled) c.elasticsearchAPIKey = elasticsearchAPIKey;
  return c;
}

// The four arguments share one type, so a swapped pair would still compile; keep them in the
// parameter order of the other makeConfig.
ConnectionConfig ConnectionProfile::makeConfig(const ConnectionSecrets& secrets) const {
  return makeConfig(secrets.dbPassword, secrets.sshPassword, secrets.sshPassphrase, secrets.elasticsearchAPIKey);
}

// Each name here must be spelled as in fromRow, which looks the values up by name.
StoreColumns ConnectionProfile::columns() const {
  return {
      {"id", storedValue(id)},
      {"driverID", storedValue(driverID)},
      {"name", storedValue(name)},
      {"groupName", storedValue(groupName)},
      {"envColor", storedValue(envColor)},
      {"sortOrder", storedValue(sortOrder)},
      {"filePath", storedValue(filePath)},
      {"host", storedValue(host)},
      {"port", storedValue(port)},
      {"username", storedValue(username)},
      {"database", storedValue(database)},
      {"tlsMode", storedValue(tlsMode)},
      {"tlsCACertPath", storedValue(tlsCACertPath)},
      {"tlsClientCertPath", storedValue(tlsClientCertPath)},
      {"tlsClientKeyPath", storedValue(tlsClientKeyPath)},
      {"mongoAdditionalHosts", storedValue(mongoAdditionalHosts)},
      {"mongoReplicaSet", storedValue(mongoReplicaSet)},
      {"mongoAuthSource", storedValue(mongoAuthSource)},
      {"elasticsearchAPIKeyEnabled", storedValue(elasticsearchAPIKeyEnabled)},
      {"sshEnabled", storedValue(sshEnabled)},
      {"sshHost", storedValue(sshHost)},
      {"sshPort", storedValue(sshPort)},
      {"sshUsername", storedValue(sshUsername)},
      {"sshKeyPath", storedValue(sshKeyPath)},
      {"createdAt", storedValue(createdAt)},
      {"historyEnabled", storedValue(historyEnabled)},
  };
}

// Does not check the driverID and tlsMode texts. Fields that may be absent are read as optionals,
// so none is kept apart from an empty text or a zero.
ConnectionProfile ConnectionProfile::fromRow(const StoreRow& row) {
  ConnectionProfile p;
  p.id = row.get<Uuid>("id");
  p.driverID = row.get<std::string>("driverID");
  p.name = row.get<std::string>("name");
  p.groupName = row.get<std::optional<std::string>>("groupName");
  p.envColor = row.get<std::optional<std::string>>("envColor");
  p.sortOrder = row.get<std::int64_t>("sortOrder");
  p.filePath = row.get<std::optional<std::string>>("filePath");
  p.host = row.get<std::optional<std::string>>("host");
  p.port = row.get<std::optional<int>>("port");
  p.username = row.get<std::optional<std::string>>("username");
  p.database = row.get<std::optional<std::string>>("database");
  p.tlsMode = row.get<std::string>("tlsMode");
  p.tlsCACertPath = row.get<std::optional<std::string>>("tlsCACertPath");
  p.tlsClientCertPath = row.get<std::optional<std::string>>("tlsClientCertPath");
  p.tlsClientKeyPath = row.get<std::optional<std::string>>("tlsClientKeyPath");
  p.mongoAdditionalHosts = row.get<std::optional<std::string>>("mongoAdditionalHosts");
  p.mongoReplicaSet = row.get<std::optional<std::string>>("mongoReplicaSet");
  p.mongoAuthSource = row.get<std::optional<std::string>>("mongoAuthSource");
  p.elasticsearchAPIKeyEnabled = row.get<bool>("elasticsearchAPIKeyEnabled");
  p.sshEnabled = row.get<bool>("sshEnabled");
  p.sshHost = row.get<std::optional<std::string>>("sshHost");
  p.sshPort = row.get<std::optional<int>>("sshPort");
  p.sshUsername = row.get<std::optional<std::string>>("sshUsername");
  p.sshKeyPath = row.get<std::optional<std::string>>("sshKeyPath");
  p.createdAt = row.get<StoreDate>("createdAt");
  p.historyEnabled = row.get<bool>("historyEnabled");
  return p;
}

}  // namespace orvel

// Covers the fields that the defaulted operator== compares, so equal profiles hash alike. Changing
// any of them, even sortOrder, normally changes the hash, so a profile used as a key in an
// unordered container must not be edited in place.
std::size_t std::hash<orvel::ConnectionProfile>::operator()(const orvel::ConnectionProfile& p) const noexcept {
  orvel::Hasher h;
  h.add(p.id).add(p.driverID).add(p.name).add(p.groupName).add(p.envColor).add(p.sortOrder).add(p.filePath);
  h.add(p.host).add(p.port).add(p.username).add(p.database).add(p.tlsMode).add(p.tlsCACertPath);
  h.add(p.tlsClientCertPath).add(p.tlsClientKeyPath).add(p.mongoAdditionalHosts).add(p.mongoReplicaSet);
  h.add(p.mongoAuthSource);
  h.add(p.elasticsearchAPIKeyEnabled).add(p.sshEnabled).add(p.sshHost).add(p.sshPort).add(p.sshUsername);
  h.add(p.sshKeyPath).add(p.createdAt.time_since_epoch().count()).add(p.historyEnabled);
  return h.value();
}
