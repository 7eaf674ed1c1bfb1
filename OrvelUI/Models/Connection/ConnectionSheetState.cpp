/*
 * Turns the typed values of the connection sheet into a validation message, a profile and a set of
 * secrets, and fills the form from a saved profile or a MongoDB connection string. One set of
 * flags per engine decides which values count when checking and when building the results.
 * validate() has to pass before profile() is used, because profile() turns a port such as "80x"
 * into none without a message. The form may still hold values of another engine or of a
 * switched-off option; they are dropped only in the results.
 */
#include "OrvelUI/Models/Connection/ConnectionSheetState.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/EditingText.h"
#include "OrvelUI/Models/Connection/MongoConnectionURI.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// A field holding only spaces or tabs counts as not filled in. validate() and profile() both read
// text through this, so the value checked is the value stored.
std::optional<std::string> nonEmpty(const std::string& text) {
  auto trimmed = editing::trimSpacesAndTabs(text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// A whole number in [low, high], none for anything else (blank included).
std::optional<int> wholeNumber(const std::string& text, int low, int high) {
  auto trimmed = editing::trimSpacesAndTabs(text);
  int value = 0;
  // from_chars stops at the first character that is no digit, so the end pointer must reach the
  // end of the text: "80x" parses as 80 but is refused. A number too large for int sets ec.
  auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  if (trimmed.empty() || ec != std::errc() || end != trimmed.data() + trimmed.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::optional<std::string> missingFile(const std::string& path, const std::string& what) {
  auto trimmed = nonEmpty(path);
  if (!trimmed) return std::nullopt;
  std::error_code ignored;
  // The error_code overload does not throw; a folder, or a path that cannot be examined, is also
  // reported as not existing.
  if (!fs::is_regular_file(*trimmed, ignored)) return "The " + what + " file " + *trimmed + " does not exist";
  return std::nullopt;
}

std::string lastPathPart(const std::string& path) {
  auto name = fs::path(path).filename().string();
  return name.empty() ? path : name;
}

}  // namespace

// Starts with every flag false, so a case names just what its engine takes. A flag left out makes
// validate(), profile() and secrets() skip that value. The labels change where a shared field has
// another meaning, as with Qdrant's API key.
ConnectionEngineFields ConnectionEngineFields::of(DriverID driver) {
  ConnectionEngineFields f;
  f.defaultPort = ConnectionManager::defaultPort(driver);
  switch (driver) {
    case DriverID::sqlite:
      f.file = true;
      break;
    case DriverID::postgres:
    case DriverID::mysql:
      f.server = f.hostRequired = f.username = f.password = f.database = f.ssh = true;
      f.tls = f.tlsModes = f.tlsCA = f.tlsClientCertificate = true;
      break;
    case DriverID::sqlserver:
      f.server = f.hostRequired = f.username = f.password = f.database = f.ssh = true;
      f.tls = f.tlsModes = f.tlsCA = true;
      break;
    case DriverID::redis:
      f.server = f.hostRequired = f.username = f.password = f.database = f.ssh = f.tls = true;
      f.databaseLabel = "Database Number";
      break;
    case DriverID::mongodb:
      f.server = f.hostRequired = f.username = f.password = f.database = f.ssh = f.tls = f.mongo = true;
      break;
    case DriverID::qdrant:
      f.server = f.hostRequired = f.password = f.ssh = f.tls = true;
      f.passwordLabel = "API Key";
      break;
    case DriverID::elasticsearch:
      f.server = f.hostRequired = f.username = f.password = f.ssh = f.tls = f.elasticsearchAPIKey = true;
      break;
    case DriverID::dynamodb:
      f.server = f.username = f.password = f.database = f.tls = true;
      f.hostLabel = "Custom Endpoint";
      f.usernameLabel = "Access Key ID";
      f.passwordLabel = "Secret Access Key";
      f.databaseLabel = "Region";
      break;
  }
  return f;
}

// With postgres, sqlite and mysql the ranks are 1, 2 and 0, giving mysql, postgres, sqlite. The
// raw value decides only between engines of equal rank.
std::vector<DriverID> ConnectionSheetState::orderedDrivers(std::vector<DriverID> available) {
  auto rank = [](DriverID d) { return d == DriverID::mysql ? 0 : d == DriverID::postgres ? 1 : 2; };
  std::stable_sort(available.begin(), available.end(), [&](DriverID a, DriverID b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return std::string_view(rawValue(a)) < std::string_view(rawValue(b));
  });
  // unique() removes only neighbouring repeats, so it has to come after the sort.
  available.erase(std::unique(available.begin(), available.end()), available.end());
  return available;
}

std::string ConnectionSheetState::engineTitle(DriverID driver) {
  switch (driver) {
    case DriverID::sqlite: return "SQLite";
    case DriverID::postgres: return "PostgreSQL";
    case DriverID::mysql: return "MySQL / MariaDB";
    case DriverID::redis: return "Redis / Valkey";
    case DriverID::sqlserver: return "SQL Server";
    case DriverID::dynamodb: return "DynamoDB";
    case DriverID::mongodb: return "MongoDB";
    case DriverID::qdrant: return "Qdrant";
    case DriverID::elasticsearch: return "Elasticsearch";
  }
  return std::string(rawValue(driver));
}

// A new profile gets its id here and starts at the engine list; an edited one keeps its id and
// opens on the form. The secret fields stay blank, which validate() accepts while editing.
ConnectionSheetState::ConnectionSheetState(std::optional<ConnectionProfile> editing, std::vector<DriverID> available,
                                           std::int64_t nextSortOrder)
    : editing_(std::move(editing)), drivers_(orderedDrivers(std::move(available))), nextSortOrder_(nextSortOrder) {
  if (!drivers_.empty()) form.driver = drivers_.front();
  if (!editing_) {
    id_ = Uuid::random();
    return;
  }
  const auto& p = *editing_;
  id_ = p.id;
  step_ = Step::form;
  form.driver = p.driver().value_or(DriverID::sqlite);
  form.name = p.name;
  form.groupName = p.groupName.value_or("");
  form.environment = p.envColor.value_or("");
  form.filePath = p.filePath.value_or("");
  form.host = p.host.value_or("");
  form.port = p.port ? std::to_string(*p.port) : "";
  form.username = p.username.value_or("");
  form.database = p.database.value_or("");
  form.tlsMode = fromRawValue<TLSMode>(p.tlsMode).value_or(TLSMode::prefer);
  form.caCertPath = p.tlsCACertPath.value_or("");
  form.clientCertPath = p.tlsClientCertPath.value_or("");
  form.clientKeyPath = p.tlsClientKeyPath.value_or("");
  form.sshEnabled = p.sshEnabled;
  form.sshHost = p.sshHost.value_or("");
  form.sshPort = p.sshPort ? std::to_string(*p.sshPort) : "";
  form.sshUsername = p.sshUsername.value_or("");
  // The key choice is read back from the presence of a stored key path, which profile() writes
  // only when that choice is on.
  form.sshUseKey = p.sshKeyPath.has_value();
  form.sshKeyPath = p.sshKeyPath.value_or("");
  form.mongoAdditionalHosts = p.mongoAdditionalHosts.value_or("");
  form.mongoReplicaSet = p.mongoReplicaSet.value_or("");
  form.mongoAuthSource = p.mongoAuthSource.value_or("");
  form.elasticsearchAPIKeyEnabled = p.elasticsearchAPIKeyEnabled;
}

// Resets the TLS mode when the engine changes or is picked from the engine list. Going back and
// picking the same engine therefore drops a changed TLS mode, while choosing the current engine
// again on the form leaves it alone.
void ConnectionSheetState::chooseEngine(DriverID driver) {
  if (form.driver != driver || step_ == Step::chooseEngine) {
    form.driver = driver;
    // Servers that speak TLS only on request start without it; the SQL servers negotiate.
    auto f = ConnectionEngineFields::of(driver);
    form.tlsMode = f.tlsModes ? TLSMode::prefer : driver == DriverID::dynamodb ? TLSMode::require : TLSMode::disable;
  }
  step_ = Step::form;
}

void ConnectionSheetState::backToEngines() {
  if (!editing_) step_ = Step::chooseEngine;
}

// Parses first and writes afterwards, so a string with a problem leaves the form as it was, the
// string included.
std::optional<std::string> ConnectionSheetState::applyMongoURI() {
  auto parsed = MongoConnectionURI::parse(editing::trimSpacesAndTabs(form.mongoURI));
  if (auto* problem = std::get_if<std::string>(&parsed)) return *problem;
  const auto& fields = std::get<MongoConnectionURI::ParsedFields>(parsed);
  form.host = fields.host;
  form.port = fields.port == 27017 ? "" : std::to_string(fields.port);
  // These parts overwrite the form only when the string names them; otherwise the typed values
  // stay.
  if (fields.username) form.username = *fields.username;
  if (fields.password) form.password = *fields.password;
  if (fields.database) form.database = *fields.database;
  if (fields.tlsMode) form.tlsMode = *fields.tlsMode;
  // More hosts, replica set and authentication source are replaced in any case, so values from an
  // earlier string do not linger. Two more hosts make "db2:27017,db3:27018".
  std::string hosts;
  for (const auto& h : fields.additionalHosts) hosts += (hosts.empty() ? "" : ",") + h;
  form.mongoAdditionalHosts = hosts;
  form.mongoReplicaSet = fields.replicaSet.value_or("");
  form.mongoAuthSource = fields.authSource.value_or("");
  // The string may hold the password: it is not kept once read.
  form.mongoURI.clear();
  return std::nullopt;
}

// Returns at the first problem, in the order of the checks. The engine's flags guard the blocks,
// so a bad port left over from a server engine does not stop a SQLite profile. File paths are
// looked up on disk at each call.
std::optional<std::string> ConnectionSheetState::validate() const {
  auto f = fields();
  if (f.file) {
    auto path = nonEmpty(form.filePath);
    if (!path) return "Choose a database file";
    std::error_code ignored;
    if (form.createFile) {
      // A bare name such as "shop.db" has no parent folder and passes; for "/data/shop.db" the
      // folder "/data" must exist, because createFileIfAsked() makes no folders.
      auto folder = fs::path(*path).parent_path();
      if (!folder.empty() && !fs::is_directory(folder, ignored)) return "The folder " + folder.string() + " does not exist";
    } else if (!fs::is_regular_file(*path, ignored)) {
      return "The file " + *path + " does not exist (choose Create New File to make it)";
    }
  }
  if (f.server) {
    if (f.hostRequired && !nonEmpty(form.host)) return "Host cannot be empty";
    if (nonEmpty(form.port) && !wholeNumber(form.port, 1, 65535)) return "Port must be a whole number from 1 to 65535";
  }
  if (form.driver == DriverID::redis && nonEmpty(form.database) && !wholeNumber(form.database, 0, 1 << 30))
    return "Database Number must be a whole number from 0 upward";
  if (form.driver == DriverID::dynamodb) {
    if (!nonEmpty(form.database)) return "Region cannot be empty";
    if (!nonEmpty(form.username)) return "Access Key ID cannot be empty";
    if (!isEditing() && form.password.empty()) return "Secret Access Key cannot be empty";
  }
  if (f.elasticsearchAPIKey && form.elasticsearchAPIKeyEnabled && !isEditing() && form.elasticsearchAPIKey.empty())
    return "API Key cannot be empty";
  if (f.tls) {
    // With TLS disabled the certificate paths are not checked, in step with profile(), which then
    // stores none.
    bool usesFiles = form.tlsMode != TLSMode::disable;
    if (f.tlsCA && usesFiles)
      if (auto problem = missingFile(form.caCertPath, "CA certificate")) return problem;
    if (f.tlsClientCertificate && usesFiles) {
      // True when exactly one of the two paths is filled in; both blank passes, here and in
      // missingFile().
      if (nonEmpty(form.clientCertPath).has_value() != nonEmpty(form.clientKeyPath).has_value())
        return "Give both the client certificate and its key, or neither";
      if (auto problem = missingFile(form.clientCertPath, "client certificate")) return problem;
      if (auto problem = missingFile(form.clientKeyPath, "client key")) return problem;
    }
  }
  if (f.ssh && form.sshEnabled) {
    if (!nonEmpty(form.sshHost)) return "SSH Host cannot be empty";
    if (nonEmpty(form.sshPort) && !wholeNumber(form.sshPort, 1, 65535))
      return "SSH Port must be a whole number from 1 to 65535";
    if (!nonEmpty(form.sshUsername)) return "SSH User cannot be empty";
    if (form.sshUseKey) {
      if (!nonEmpty(form.sshKeyPath)) return "Choose the SSH private key file";
      if (auto problem = missingFile(form.sshKeyPath, "SSH private key")) return problem;
    }
  }
  return std::nullopt;
}

// Copies the edited profile first and writes over it, so createdAt and sortOrder survive an edit.
// Values the engine does not use become none: switching from PostgreSQL to SQLite clears the host,
// port and user.
ConnectionProfile ConnectionSheetState::profile() const {
  auto f = fields();
  ConnectionProfile p;
  if (editing_) p = *editing_;
  else p.createdAt = std::chrono::system_clock::now(), p.sortOrder = nextSortOrder_;
  p.id = id_;
  p.driverID = std::string(rawValue(form.driver));
  auto name = nonEmpty(form.name);
  // A blank name falls back to the file's name, the host or the engine's title: the path
  // "/data/shop.db" gives "shop.db", and DynamoDB without an endpoint gives "DynamoDB".
  if (!name) {
    if (f.file && nonEmpty(form.filePath)) name = lastPathPart(*nonEmpty(form.filePath));
    else name = nonEmpty(form.host).value_or(engineTitle(form.driver));
  }
  p.name = *name;
  p.groupName = nonEmpty(form.groupName);
  p.envColor = nonEmpty(form.environment);
  p.filePath = f.file ? nonEmpty(form.filePath) : std::nullopt;
  p.host = f.server ? nonEmpty(form.host) : std::nullopt;
  p.port = f.server ? wholeNumber(form.port, 1, 65535) : std::nullopt;
  p.username = f.username ? nonEmpty(form.username) : std::nullopt;
  p.database = f.database ? nonEmpty(form.database) : std::nullopt;
  p.tlsMode = std::string(rawValue(f.tls ? form.tlsMode : TLSMode::prefer));
  bool tlsFiles = f.tls && form.tlsMode != TLSMode::disable;
  p.tlsCACertPath = tlsFiles && f.tlsCA ? nonEmpty(form.caCertPath) : std::nullopt;
  p.tlsClientCertPath = tlsFiles && f.tlsClientCertificate ? nonEmpty(form.clientCertPath) : std::nullopt;
  p.tlsClientKeyPath = tlsFiles && f.tlsClientCertificate ? nonEmpty(form.clientKeyPath) : std::nullopt;
  p.mongoAdditionalHosts = f.mongo ? nonEmpty(form.mongoAdditionalHosts) : std::nullopt;
  p.mongoReplicaSet = f.mongo ? nonEmpty(form.mongoReplicaSet) : std::nullopt;
  p.mongoAuthSource = f.mongo ? nonEmpty(form.mongoAuthSource) : std::nullopt;
  p.elasticsearchAPIKeyEnabled = f.elasticsearchAPIKey && form.elasticsearchAPIKeyEnabled;
  // Set before the SSH fields below, which read it, so an SSH choice left on from another engine
  // is dropped too.
  p.sshEnabled = f.ssh && form.sshEnabled;
  p.sshHost = p.sshEnabled ? nonEmpty(form.sshHost) : std::nullopt;
  p.sshPort = p.sshEnabled ? wholeNumber(form.sshPort, 1, 65535) : std::nullopt;
  p.sshUsername = p.sshEnabled ? nonEmpty(form.sshUsername) : std::nullopt;
  p.sshKeyPath = p.sshEnabled && form.sshUseKey ? nonEmpty(form.sshKeyPath) : std::nullopt;
  return p;
}

// Leaves the text untrimmed, unlike profile(), as a space can be part of a password. None means
// nothing was typed.
ConnectionSecrets ConnectionSheetState::secrets() const {
  auto f = fields();
  auto typed = [](bool used, const std::string& text) {
    return used && !text.empty() ? std::optional<std::string>(text) : std::nullopt;
  };
  bool ssh = f.ssh && form.sshEnabled;
  ConnectionSecrets s;
  s.dbPassword = typed(f.password, form.password);
  s.sshPassword = typed(ssh && !form.sshUseKey, form.sshPassword);
  s.sshPassphrase = typed(ssh && form.sshUseKey, form.sshPassphrase);
  s.elasticsearchAPIKey = typed(f.elasticsearchAPIKey && form.elasticsearchAPIKeyEnabled, form.elasticsearchAPIKey);
  return s;
}

std::optional<std::string> ConnectionSheetState::createFileIfAsked() const {
  auto path = nonEmpty(form.filePath);
  if (!fields().file || !form.createFile || !path) return std::nullopt;
  std::error_code ignored;
  // An existing file has to be left alone, because opening the ofstream below would empty it.
  if (fs::exists(*path, ignored)) return std::nullopt;
  // An empty file is an empty SQLite database.
  std::ofstream file(*path, std::ios::binary);
  if (!file) return "Could not create the file " + *path;
  return std::nullopt;
}

}  // namespace orvel
