#include "OrvelCore/ConnectionManager.h"

#include <chrono>

#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelTunnel/KnownHostsStore.h"
#include "OrvelTunnel/SSHTunnel.h"

namespace orvel {

namespace {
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

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const DriverError& e) {
    return e.description();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

void closeQuietly(const std::shared_ptr<Tunnel>& tunnel) {
  if (!tunnel) return;
  try {
    tunnel->close();
  } catch (...) {
  }
}

void closeQuietly(const Session& session) {
  try {
    if (session.connection) session.connection->close();
  } catch (...) {
  }
  closeQuietly(session.tunnel);
}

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

TunnelOpener ConnectionManager::tunnelOpener() const {
  {
    std::lock_guard lock(mutex_);
    if (tunnelOpener_) return tunnelOpener_;
  }
  std::lock_guard lock(defaultOpenerMutex());
  return defaultOpener();
}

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

ConnectionManager::Endpoint ConnectionManager::prepareEndpoint(const ConnectionConfig& config) {
  if (!config.ssh) return {config, nullptr};
  if (!config.host) throw DriverError::connectionFailed("Missing host");
  int port = config.port.value_or(defaultPort(config.driver));
  auto opener = tunnelOpener();
  if (!opener) throw DriverError::connectionFailed("SSH tunnels are not available in this build");
  auto tunnel = opener(*config.ssh, *config.host, port);
  return {config.replacingEndpoint("127.0.0.1", tunnel->localPort()), tunnel};
}

Session ConnectionManager::open(const ConnectionConfig& config, std::optional<Uuid> profileID, bool isProduction,
                                bool recordHistory) {
  auto driver = DriverRegistry::driverType(config.driver);
  if (!driver) throw DriverError::unsupported(notRegistered(config.driver));
  Endpoint endpoint = prepareEndpoint(config);
  std::shared_ptr<DriverConnection> connection;
  try {
    connection = driver->connect(endpoint.config);
  } catch (...) {
    closeQuietly(endpoint.tunnel);
    throw;
  }
  Session session;
  session.id = Uuid::random();
  session.profileID = profileID;
  session.isProduction = isProduction;
  session.config = config;
  session.connection = std::move(connection);
  session.capabilities = driver->capabilities();
  session.dialect = std::shared_ptr<const SQLDialect>(driver, &driver->dialect());
  session.driverDisplayName = driver->displayName();
  session.tunnel = endpoint.tunnel;
  session.recordHistory = recordHistory;
  std::lock_guard lock(mutex_);
  sessions_[session.id] = session;
  return session;
}

void ConnectionManager::close(const Uuid& sessionID) {
  Session session;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(sessionID);
    if (it == sessions_.end()) return;
    session = std::move(it->second);
    sessions_.erase(it);  // removed before closing, so a second close does nothing
  }
  closeQuietly(session);
}

void ConnectionManager::closeAll() {
  std::map<Uuid, Session> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(sessions_);
  }
  for (const auto& [id, session] : taken) closeQuietly(session);
}

std::size_t ConnectionManager::openSessionCount() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

ConnectionTestReport ConnectionManager::testReport(const ConnectionConfig& config) {
  using Step = ConnectionTestReport::Step;
  ConnectionTestReport report;
  auto driver = DriverRegistry::driverType(config.driver);
  if (!driver) {
    report.errorMessage = notRegistered(config.driver);
    return report;
  }

  Endpoint endpoint{config, nullptr};
  if (config.ssh) {
    auto start = std::chrono::steady_clock::now();
    try {
      endpoint = prepareEndpoint(config);
    } catch (...) {
      report.steps.push_back({Step::tunnel, false, secondsSince(start)});
      report.errorMessage = describe(std::current_exception());
      return report;
    }
    report.steps.push_back({Step::tunnel, true, secondsSince(start)});
  }

  std::shared_ptr<DriverConnection> connection;
  auto start = std::chrono::steady_clock::now();
  try {
    connection = driver->connect(endpoint.config);
  } catch (...) {
    report.steps.push_back({Step::connect, false, secondsSince(start)});
    closeQuietly(endpoint.tunnel);
    report.errorMessage = describe(std::current_exception());
    return report;
  }
  report.steps.push_back({Step::connect, true, secondsSince(start)});

  start = std::chrono::steady_clock::now();
  bool answered = connection->ping();
  report.steps.push_back({Step::ping, answered, secondsSince(start)});
  try {
    connection->close();
  } catch (...) {
  }
  closeQuietly(endpoint.tunnel);
  if (!answered) report.errorMessage = "Connection opened but ping failed";
  return report;
}

void ConnectionManager::test(const ConnectionConfig& config) {
  auto report = testReport(config);
  if (report.errorMessage) throw DriverError::connectionFailed(*report.errorMessage);
}

}  // namespace orvel
