#pragma once
// Local port forwarding over SSH: logs in to the SSH server (host key checked trust on
// first use, before any authentication), listens on a free port of 127.0.0.1 and carries
// each accepted connection through its own "direct-tcpip" channel to the target.
//
// After open() the SSH session belongs to one I/O thread per tunnel that polls the
// listener, the local sockets and the session; libssh is never used from two threads.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelDriverKit/Tunnel.h"
#include "OrvelTunnel/KnownHostsStore.h"

namespace orvel {

class SSHTunnel : public Tunnel {
 public:
  // Blocking. Throws DriverError: connectionFailed with the reason, or sshHostKeyChanged
  // when the server's host key differs from the one trusted for its host and port.
  // Reaching the SSH server and logging in is bounded by `timeouts.connect`; its socket
  // gets the keep-alive probes and unacknowledged-data limit of `timeouts`, as the
  // database connections' own sockets do, so an SSH host that vanished breaks the tunnel
  // instead of leaving it waiting. (libssh 0.10 offers a client no keep-alive message of
  // its own.)
  static std::shared_ptr<SSHTunnel> open(const SSHConfig& ssh, const std::string& targetHost, int targetPort,
                                         KnownHostsStore& knownHosts, const NetworkTimeouts& timeouts = {});

  int localPort() const override { return localPort_; }
  // "the SSH tunnel to HOST:PORT closed" once the SSH connection ended under the tunnel.
  std::optional<std::string> failure() const override;
  // "the SSH tunnel to HOST:PORT", naming the SSH server.
  std::string name() const override;
  // Stops the listener, every forwarded connection and the SSH session; waits for the
  // I/O thread. A second call does nothing.
  void close() override;
  // Closes, so a dropped tunnel never leaves a thread or a session behind.
  ~SSHTunnel() override;

  SSHTunnel(const SSHTunnel&) = delete;
  SSHTunnel& operator=(const SSHTunnel&) = delete;

 private:
  struct Loop;
  SSHTunnel(std::unique_ptr<Loop> loop, int localPort, std::string sshEndpoint);

  std::unique_ptr<Loop> loop_;
  int localPort_;
  const std::string sshEndpoint_;  // host:port of the SSH server
  std::atomic<bool> lost_{false};  // set by the I/O thread when the SSH connection ended
  std::atomic<bool> closed_{false};
  std::once_flag closeOnce_;
  std::thread thread_;
};

}  // namespace orvel
