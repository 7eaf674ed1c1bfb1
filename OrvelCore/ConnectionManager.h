#pragma once
// Opens, tests and closes the sessions of every family: SQL, document/search/vector and
// key-value. Thread-safe: calls may overlap; the map of open sessions is only touched
// under the lock, never while connecting or closing.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/DataSourceSession.h"
#include "OrvelCore/KeyValueSession.h"
#include "OrvelCore/Session.h"
#include "OrvelDataSourceKit/DataSourceError.h"
#include "OrvelPlatform/RawEnum.h"

namespace orvel {

struct ConnectionTestReport {
  enum class Step { tunnel, connect, ping };
  struct StepResult {
    Step step;
    bool passed = false;
    double seconds = 0;
    bool operator==(const StepResult&) const = default;
  };

  std::vector<StepResult> steps;
  std::optional<std::string> errorMessage;

  bool succeeded() const { return !errorMessage; }
  bool operator==(const ConnectionTestReport&) const = default;
};

template <>
struct RawEnumCases<ConnectionTestReport::Step> {
  using Step = ConnectionTestReport::Step;
  static constexpr std::array<std::pair<Step, std::string_view>, 3> table{
      {{Step::tunnel, "tunnel"}, {Step::connect, "connect"}, {Step::ping, "ping"}}};
};

class KnownHostsStore;

// Which session family, and so which registry, serves an engine.
enum class SessionFamily { sql, dataSource, keyValue };

// Opens the tunnel a configuration asks for: SSH settings, database host and port.
using TunnelOpener =
    std::function<std::shared_ptr<Tunnel>(const SSHConfig& ssh, const std::string& targetHost, int targetPort)>;

class ConnectionManager {
 public:
  ConnectionManager();
  static ConnectionManager& shared();

  static SessionFamily family(DriverID driver);

  // Each opens a session of its family, through the SSH tunnel the configuration asks
  // for, and keeps it until closed. They throw the family's error (DriverError,
  // DataSourceError) or what the tunnel throws. Tunnel host keys are checked against
  // `knownHosts` when given and no tunnel opener of this manager's own is set.
  Session open(const ConnectionConfig& config, std::optional<Uuid> profileID, bool isProduction, bool recordHistory,
               KnownHostsStore* knownHosts = nullptr);
  DataSourceSession openDataSource(const ConnectionConfig& config, std::optional<Uuid> profileID, bool isProduction,
                                   KnownHostsStore* knownHosts = nullptr);
  KeyValueSession openKeyValue(const ConnectionConfig& config, std::optional<Uuid> profileID, bool isProduction,
                               KnownHostsStore* knownHosts = nullptr);
  // Closes an open session of any family; nothing for an unknown or closed one.
  void close(const Uuid& sessionID);
  void closeAll();
  // Opens (tunnel, connection), pings and closes, timing each step; for every family.
  ConnectionTestReport testReport(const ConnectionConfig& config, KnownHostsStore* knownHosts = nullptr);
  // Throws DriverError::connectionFailed with the report's message when the test fails.
  void test(const ConnectionConfig& config);

  std::size_t openSessionCount() const;

  // How tunnels are opened: by default SSH tunnels checked against the known hosts; a
  // manager's own opener comes first (tests use it).
  void setTunnelOpener(TunnelOpener opener);
  static void setDefaultTunnelOpener(TunnelOpener opener);

  // The engine's usual port, for tunnels to a server configured without one.
  static int defaultPort(DriverID driver);

  // A driver's error on a connection through `tunnel`, as the user should read it: the
  // server named by the profile's own host and port (`real`), never the tunnel's local
  // end, and whether the tunnel failed under the connection or the server behind it.
  static DriverError throughTunnel(const DriverError& error, const Tunnel& tunnel, const ConnectionConfig& real);
  static DataSourceError throughTunnel(const DataSourceError& error, const Tunnel& tunnel, const ConnectionConfig& real);

 private:
  struct Endpoint {
    ConnectionConfig config;
    std::shared_ptr<Tunnel> tunnel;
  };
  Endpoint prepareEndpoint(const ConnectionConfig& config, KnownHostsStore* knownHosts);
  // Connects a family's driver (none: not registered) through the prepared endpoint; the
  // tunnel is closed when connecting fails.
  template <class Driver>
  auto connectWith(const std::shared_ptr<const Driver>& driver, const ConnectionConfig& config,
                   KnownHostsStore* knownHosts);
  // Keeps an opened session of any family until it is closed.
  template <class FamilySession>
  FamilySession kept(FamilySession session);
  template <class Connect>
  ConnectionTestReport runTest(const ConnectionConfig& config, KnownHostsStore* knownHosts, const Connect& connect);
  TunnelOpener tunnelOpener() const;

  mutable std::mutex mutex_;
  std::map<Uuid, std::function<void()>> closers_;  // what closing each open session takes
  TunnelOpener tunnelOpener_;
};

}  // namespace orvel
