/*
 * Opens, tests and closes connections of three families (SQL, data source, key-value), through an
 * SSH tunnel when the configuration asks for one. Each open call fetches a driver from its
 * family's registry, prepares the endpoint, connects, and registers a closer under the new
 * session's id; close() and closeAll() later take that closer out and run it. Errors met through a
 * tunnel are reworded to name the real server instead of the tunnel's local end. The mutex guards
 * the closers and the manager's own tunnel opener, and is not held while a tunnel opens or a
 * connection closes.
 */
#include "OrvelCore/ConnectionManager.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <stdexcept>

#include "OrvelCore/TunnelledConnections.h"
#include "OrvelDataSourceKit/DataSourceRegistry.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelKeyValueKit/KeyValueRegistry.h"
#include "OrvelPlatform/Error.h"
#include "OrvelTunnel/KnownHostsStore.h"
#include "OrvelTunnel/SSHTunnel.h"

namespace orvel {

namespace {
// Guards the opener below, which is shared by the whole process and replaceable at run time;
// whoever calls defaultOpener() must hold it. As a local static it is constructed on first use,
// whatever the order in which other statics are initialised.
std::mutex& defaultOpenerMutex() {
  static std::mutex m;
  return m;
}
// Tunnels are SSH tunnels whose host keys are checked against the user's known hosts.
TunnelOpener& defaultOpener() {
  static TunnelOpener opener = [](const SSHConfig& ssh, const std::string& host, int port) -> std::shared_ptr<Tunnel> {
    return SSHTunnel::open(ssh, host, port, KnownHostsStore::standard());
  };
  return opener;
}

std::string notRegistered(DriverID id) { return "Driver " + std::string(rawValue(id)) + " is not registered"; }

// Closing happens during cleanup, often while another error is being reported, so an exception
// from close() is swallowed rather than allowed to replace that error.
void closeQuietly(const std::shared_ptr<Tunnel>& tunnel) {
  if (!tunnel) return;
  try {
    tunnel->close();
  } catch (...) {
  }
}

// Closes a connection of any family, then its tunnel.
template <class Connection>
void closeQuietly(const std::shared_ptr<Connection>& connection, const std::shared_ptr<Tunnel>& tunnel) {
  // The connection goes first because its traffic runs through the tunnel, and it may still have
  // something to send while closing. The two steps are guarded separately, so a failing connection
  // does not leave the tunnel open.
  try {
    if (connection) connection->close();
  } catch (...) {
  }
  closeQuietly(tunnel);
}

// The database number a key-value configuration starts with: a decimal number with an
// optional sign; 0 for anything else.
int databaseNumber(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  const char* begin = text->c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but does not reset it on success, so an old ERANGE would
  // otherwise make a good number look out of range.
  errno = 0;
  long long value = std::strtoll(begin, &end, 10);
  // The whole text has to be the number, and strtoll would skip leading spaces, so those are
  // refused separately. "3" gives 3 and "-1" gives -1, while "3x", " 3" and "99999999999" all give
  // 0, the last by the range check that follows.
  bool digitsOnly = *end == '\0' && end != begin && !std::isspace(static_cast<unsigned char>(*begin));
  if (!digitsOnly || errno == ERANGE || value < INT_MIN || value > INT_MAX) return 0;
  return static_cast<int>(value);
}

// `text` with every mention of `from` replaced by `to`.
std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again: with "a" to "aa", "ba" becomes "baa" and the loop ends.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// steady_clock does not jump when the system time is changed, so a measured step cannot come out
// negative.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

ConnectionManager::ConnectionManager() = default;

ConnectionManager& ConnectionManager::shared() {
  static auto* manager = new ConnectionManager;  // lives to the end of the process
  return *manager;
}

void ConnectionManager::setTunnelOpener(TunnelOpener opener) {
  std::lock_guard lock(mutex_);
  tunnelOpener_ = std::move(opener);
}

void ConnectionManager::setDefaultTunnelOpener(TunnelOpener opener) {
  std::lock_guard lock(defaultOpenerMutex());
  defaultOpener() = std::move(opener);
}

// This manager's own opener wins over the process-wide one. The first lock is released before the
// second is taken, so the two are never held together here. The caller gets a copy and can run it
// with no lock held; the copy is empty when neither opener is set.
TunnelOpener ConnectionManager::tunnelOpener() const {
  {
    std::lock_guard lock(mutex_);
    if (tunnelOpener_) return tunnelOpener_;
  }
  std::lock_guard lock(defaultOpenerMutex());
  return defaultOpener();
}

// Decides which registry testReport() asks for the driver. A driver not listed here counts as SQL,
// so a new one of another family needs its own case.
SessionFamily ConnectionManager::family(DriverID driver) {
  switch (driver) {
    case DriverID::mongodb:
    case DriverID::qdrant:
    case DriverID::elasticsearch: return SessionFamily::dataSource;
    case DriverID::redis: return SessionFamily::keyValue;
    default: return SessionFamily::sql;
  }
}

// Used when a profile gives no port, both to aim the tunnel and to name the server in error
// messages. SQLite opens a file, so it has none and gets 0.
int ConnectionManager::defaultPort(DriverID driver) {
  switch (driver) {
    case DriverID::sqlite: return 0;
    case DriverID::postgres: return 5432;
    case DriverID::mysql: return 3306;
    case DriverID::redis: return 6379;
    case DriverID::sqlserver: return 1433;
    case DriverID::dynamodb: return 443;
    case DriverID::mongodb: return 27017;
    case DriverID::qdrant: return 6333;
    case DriverID::elasticsearch: return 9200;
  }
  return 0;
}

namespace {
// Both error families name the same kinds; `queryFailed` makes the family's query error.
template <class E, class QueryFailed>
E rewrittenThroughTunnel(const E& error, const Tunnel& tunnel, const ConnectionConfig& real, QueryFailed queryFailed) {
  using Kind = typename E::Kind;
  const bool connection = error.kind() == Kind::connectionFailed || error.kind() == Kind::connectionLost;
  // Other kinds of error pass through untouched, since only connection and query failures are
  // reworded here.
  if (!connection && error.kind() != Kind::queryFailed) return error;
  // The driver knows only the tunnel's local end: name the server the profile names.
  const std::string local = "127.0.0.1:" + std::to_string(tunnel.localPort());
  const std::string server = real.host.value_or("") + ":" + std::to_string(real.port.value_or(ConnectionManager::defaultPort(real.driver)));
  if (auto closed = tunnel.failure()) {
    // The tunnel's SSH connection ended: that is the failure, whatever the driver saw.
    const std::string seen = replacedAll(error.description(), local, server);
    // The original kind is kept where it can be: a failed connect stays connectionFailed, while a
    // lost connection or a failed query becomes connectionLost, because the session cannot go on
    // without its tunnel.
    if (error.kind() == Kind::connectionFailed) return E::connectionFailed(*closed + " (" + seen + ")");
    return E::connectionLost(*closed + " (" + seen + ")");
  }
  const std::string reason = replacedAll(error.message(), local, server);
  if (!connection) {
    // When the text never mentioned the local end, the original error is returned as it was
    // instead of being rebuilt from its message.
    if (reason == error.message()) return error;
    return queryFailed(reason);
  }
  // The tunnel still forwards: the server behind it failed.
  const std::string said = reason + " (through " + tunnel.name() + ", which is open)";
  return error.kind() == Kind::connectionFailed ? E::connectionFailed(said) : E::connectionLost(said);
}
}  // namespace

DriverError ConnectionManager::throughTunnel(const DriverError& error, const Tunnel& tunnel,
                                             const ConnectionConfig& real) {
  // The query error is rebuilt with the driver's code, so callers that look at the code still find
  // it after the rewording. The data source overload passes on only the text.
  return rewrittenThroughTunnel(error, tunnel, real,
                                [&](std::string reason) { return DriverError::queryFailed(std::move(reason), error.code()); });
}

DataSourceError ConnectionManager::throughTunnel(const DataSourceError& error, const Tunnel& tunnel,
                                                 const ConnectionConfig& real) {
  return rewrittenThroughTunnel(error, tunnel, real,
                                [](std::string reason) { return DataSourceError::queryFailed(std::move(reason)); });
}

// Returns the configuration to connect with and the tunnel that must stay open meanwhile. Without
// SSH settings that is the configuration unchanged and a null tunnel. The openers are tried in
// order: the manager's own, one that checks the caller's known hosts, then the process-wide
// default.
ConnectionManager::Endpoint ConnectionManager::prepareEndpoint(const ConnectionConfig& config,
                                                               KnownHostsStore* knownHosts) {
  if (!config.ssh) return {config, nullptr};
  // The tunnel needs a named target to forward to, so a missing host is refused before any SSH
  // work begins.
  if (!config.host) throw DriverError::connectionFailed("Missing host");
  int port = config.port.value_or(defaultPort(config.driver));
  TunnelOpener opener;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and called after it, because opening a tunnel can take long and would
    // block every other use of the manager.
    opener = tunnelOpener_;
  }
  if (!opener && knownHosts) {
    opener = [knownHosts, timeouts = config.timeouts](const SSHConfig& ssh, const std::string& host,
                                                      int port) -> std::shared_ptr<Tunnel> {
      return SSHTunnel::open(ssh, host, port, *knownHosts, timeouts);
    };
  }
  if (!opener) opener = tunnelOpener();
  if (!opener) throw DriverError::connectionFailed("SSH tunnels are not available in this build");
  auto tunnel = opener(*config.ssh, *config.host, port);
  // Only the returned copy points at the local end. Callers keep the original configuration, which
  // the error rewording needs to name the real server.
  return {config.replacingEndpoint("127.0.0.1", tunnel->localPort()), tunnel};
}

// The connecting step shared by the three families. It returns the connection with its tunnel, or
// throws with the tunnel already closed, so a failed open leaves no tunnel behind. Without a
// tunnel the driver's error is rethrown unchanged.
template <class Driver>
auto ConnectionManager::connectWith(const std::shared_ptr<const Driver>& driver, const ConnectionConfig& config,
                                    KnownHostsStore* knownHosts) {
  if (!driver) throw std::runtime_error(notRegistered(config.driver));  // shown as it is
  Endpoint endpoint = prepareEndpoint(config, knownHosts);
  try {
    return std::pair(driver->connect(endpoint.config), endpoint.tunnel);
  } catch (const DriverError& error) {
    if (!endpoint.tunnel) throw;
    // Read before the tunnel is closed, which would clear its failure.
    DriverError told = throughTunnel(error, *endpoint.tunnel, config);
    closeQuietly(endpoint.tunnel);
    throw told;
  } catch (const DataSourceError& error) {
    if (!endpoint.tunnel) throw;
    DataSourceError told = throughTunnel(error, *endpoint.tunnel, config);
    closeQuietly(endpoint.tunnel);
    throw told;
  } catch (...) {
    closeQuietly(endpoint.tunnel);
    throw;
  }
}

// Registers the closer and hands the session back. The closer holds shared pointers to the
// connection and the tunnel, so both stay alive until the session is closed here, even if the
// caller drops its copy.
template <class FamilySession>
FamilySession ConnectionManager::kept(FamilySession session) {
  std::lock_guard lock(mutex_);
  closers_[session.id] = [c = session.connection, t = session.tunnel] { closeQuietly(c, t); };
  return session;
}

Session ConnectionManager::open(const ConnectionConfig& config, std::optional<Uuid> profileID, bool isProduction,
                                bool recordHistory, KnownHostsStore* knownHosts) {
  auto driver = DriverRegistry::driverType(config.driver);
  // Checked ahead of connectWith(), which would report the same text as a plain runtime_error, so
  // that SQL callers get a DriverError.
  if (!driver) throw DriverError::unsupported(notRegistered(config.driver));
  auto [connection, tunnel] = connectWith(driver, config, knownHosts);
  Session session;
  session.id = Uuid::random();
  session.profileID = profileID;
  session.isProduction = isProduction;
  session.config = config;
  session.connection = std::move(connection);
  session.capabilities = driver->capabilities();
  // Shares ownership of the driver while pointing at its dialect, so a session that keeps the
  // dialect keeps the driver it belongs to alive as well.
  session.dialect = std::shared_ptr<const SQLDialect>(driver, &driver->dialect());
  session.driverDisplayName = driver->displayName();
  session.tunnel = tunnel;
  session.recordHistory = recordHistory;
  return kept(std::move(session));
}

DataSourceSession ConnectionManager::openDataSource(const ConnectionConfig& config, std::optional<Uuid> profileID,
                                                    bool isProduction, KnownHostsStore* knownHosts) {
  auto driver = DataSourceRegistry::driverType(config.driver);
  auto [connection, tunnel] = connectWith(driver, config, knownHosts);
  // The wrapper takes the place of the bare connection before the session is registered, so the
  // caller and the closer both use the wrapped one. A null driver has already made connectWith()
  // throw, so the uses of it below are valid.
  if (tunnel) connection = std::make_shared<TunnelledDataSourceConnection>(connection, tunnel, config);
  return kept(DataSourceSession{Uuid::random(), profileID, isProduction, connection, driver->kind(),
                                driver->capabilities(), driver->displayName(), config.name, tunnel});
}

KeyValueSession ConnectionManager::openKeyValue(const ConnectionConfig& config, std::optional<Uuid> profileID,
                                                bool isProduction, KnownHostsStore* knownHosts) {
  auto driver = KeyValueRegistry::driverType(config.driver);
  auto [connection, tunnel] = connectWith(driver, config, knownHosts);
  if (tunnel) connection = std::make_shared<TunnelledKeyValueConnection>(connection, tunnel, config);
  // A missing or unreadable database number starts the session at database 0 instead of failing
  // the open.
  return kept(KeyValueSession{Uuid::random(), profileID, isProduction, connection, driver->capabilities(),
                              driver->displayName(), config.name, databaseNumber(config.database), tunnel});
}

// An unknown or already closed id is ignored. The closer runs after the lock is released, so a
// slow close does not hold up other sessions.
void ConnectionManager::close(const Uuid& sessionID) {
  std::function<void()> closeSession;
  {
    std::lock_guard lock(mutex_);
    auto it = closers_.find(sessionID);
    if (it == closers_.end()) return;
    closeSession = std::move(it->second);
    closers_.erase(it);  // removed before closing, so a second close does nothing
  }
  closeSession();
}

void ConnectionManager::closeAll() {
  std::map<Uuid, std::function<void()>> taken;
  {
    std::lock_guard lock(mutex_);
    // The swap empties the map in one step. A session opened while these are closing lands in the
    // emptied map and stays open.
    taken.swap(closers_);
  }
  for (const auto& [id, closeSession] : taken) closeSession();
}

std::size_t ConnectionManager::openSessionCount() const {
  std::lock_guard lock(mutex_);
  return closers_.size();
}

// Runs up to three timed steps, tunnel, connect and ping, and stops at the first that fails.
// Failures end up in the report instead of being thrown, and the connection is never registered as
// a session. The tunnel step appears only when the configuration uses SSH.
template <class Connect>
ConnectionTestReport ConnectionManager::runTest(const ConnectionConfig& config, KnownHostsStore* knownHosts,
                                                const Connect& connect) {
  using Step = ConnectionTestReport::Step;
  ConnectionTestReport report;
  Endpoint endpoint{config, nullptr};
  if (config.ssh) {
    auto start = std::chrono::steady_clock::now();
    try {
      endpoint = prepareEndpoint(config, knownHosts);
    } catch (...) {
      report.steps.push_back({Step::tunnel, false, secondsSince(start)});
      report.errorMessage = errorDescription(std::current_exception());
      return report;
    }
    report.steps.push_back({Step::tunnel, true, secondsSince(start)});
  }

  // decltype does not evaluate the call; it only names the connection type, so that the variable
  // outlives the try block.
  decltype(connect(endpoint.config)) connection;
  auto start = std::chrono::steady_clock::now();
  try {
    connection = connect(endpoint.config);
  } catch (...) {
    report.steps.push_back({Step::connect, false, secondsSince(start)});
    report.errorMessage = errorDescription(std::current_exception());
    // Through a tunnel a driver's error names the profile's server; read before the
    // tunnel closes, which clears its failure.
    try {
      // Rethrows the exception being handled to sort it by type. One that is not a DriverError
      // keeps the description stored above.
      throw;
    } catch (const DriverError& error) {
      if (endpoint.tunnel) report.errorMessage = throughTunnel(error, *endpoint.tunnel, config).description();
    } catch (...) {
    }
    closeQuietly(endpoint.tunnel);
    return report;
  }
  report.steps.push_back({Step::connect, true, secondsSince(start)});

  start = std::chrono::steady_clock::now();
  bool answered = false;
  try {
    // A ping that throws counts as unanswered, the same as one that returns false.
    answered = connection->ping();
  } catch (...) {
  }
  report.steps.push_back({Step::ping, answered, secondsSince(start)});
  closeQuietly(connection, endpoint.tunnel);
  if (!answered) report.errorMessage = "Connection opened but ping failed";
  return report;
}

ConnectionTestReport ConnectionManager::testReport(const ConnectionConfig& config, KnownHostsStore* knownHosts) {
  // The three registries hand back different driver types, so this generic lambda is compiled once
  // for each. An unregistered driver yields a report with a message and no steps.
  auto test = [&](auto driver) {
    if (!driver) {
      ConnectionTestReport report;
      report.errorMessage = notRegistered(config.driver);
      return report;
    }
    return runTest(config, knownHosts, [&](const ConnectionConfig& endpoint) { return driver->connect(endpoint); });
  };
  switch (family(config.driver)) {
    case SessionFamily::dataSource: return test(DataSourceRegistry::driverType(config.driver));
    case SessionFamily::keyValue: return test(KeyValueRegistry::driverType(config.driver));
    case SessionFamily::sql: break;
  }
  return test(DriverRegistry::driverType(config.driver));
}

void ConnectionManager::test(const ConnectionConfig& config) {
  auto report = testReport(config);
  // For callers that only need success or an exception: whichever step failed, the report's
  // message is thrown as connectionFailed.
  if (report.errorMessage) throw DriverError::connectionFailed(*report.errorMessage);
}

}  // namespace orvel
