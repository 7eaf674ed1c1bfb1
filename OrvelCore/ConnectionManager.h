#pragma once
// Opens, tests and closes SQL-family sessions. Thread-safe: calls may overlap; the map
// of open sessions is only touched under the lock, never while connecting or closing.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/Session.h"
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

// Opens the tunnel a configuration asks for: SSH settings, database host and port.
using TunnelOpener =
    std::function<std::shared_ptr<Tunnel>(const SSHConfig& ssh, const std::string& targetHost, int targetPort)>;

class ConnectionManager {
 public:
  ConnectionManager();
  static ConnectionManager& shared();

  // Throws DriverError (or what the tunnel throws).
  Session open(const ConnectionConfig& config, std::optional<Uuid> profileID, bool isProduction, bool recordHistory);
  void close(const Uuid& sessionID);
  void closeAll();
  ConnectionTestReport testReport(const ConnectionConfig& config);
  // Throws DriverError::connectionFailed with the report's message when the test fails.
  void test(const ConnectionConfig& config);

  std::size_t openSessionCount() const;

  // How tunnels are opened: by default SSH tunnels checked against the known hosts; a
  // manager's own opener comes first (tests use it).
  void setTunnelOpener(TunnelOpener opener);
  static void setDefaultTunnelOpener(TunnelOpener opener);

  // The engine's usual port, for tunnels to a server configured without one.
  static int defaultPort(DriverID driver);

 private:
  struct Endpoint {
    ConnectionConfig config;
    std::shared_ptr<Tunnel> tunnel;
  };
  Endpoint prepareEndpoint(const ConnectionConfig& config);
  TunnelOpener tunnelOpener() const;

  mutable std::mutex mutex_;
  std::map<Uuid, Session> sessions_;
  TunnelOpener tunnelOpener_;
};

}  // namespace orvel
