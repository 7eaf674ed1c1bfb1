#pragma once
// A local endpoint that forwards to a database server, such as an SSH tunnel. Every
// driver family connects to 127.0.0.1:localPort() instead of the server when one is used.
#include <memory>
#include <optional>
#include <string>

#include "OrvelDriverKit/ConnectionConfig.h"

namespace orvel {

class Tunnel {
 public:
  virtual ~Tunnel() = default;
  virtual int localPort() const = 0;
  // Stops forwarding and releases the connection; never throws; a second call does nothing.
  virtual void close() = 0;
  // Why the tunnel stopped forwarding on its own (such as "the SSH tunnel to HOST:PORT
  // closed"); none while it forwards and after close().
  virtual std::optional<std::string> failure() const { return std::nullopt; }
  // How errors name the tunnel, such as "the SSH tunnel to HOST:PORT".
  virtual std::string name() const { return "the tunnel"; }
};

}  // namespace orvel
