#pragma once
// Network reachability as the chat session watches it: a monitor calls its handler with
// every path update (true: reachable), from a thread of its own. The platform has no path
// monitor, so the default one reports a reachable path once when started and nothing
// after; a missing network is then noticed only through a failing turn.
#include <functional>
#include <memory>

namespace orvel {

class NetworkPathMonitor {
 public:
  using Handler = std::function<void(bool reachable)>;
  virtual ~NetworkPathMonitor() = default;
  virtual void start(Handler handler) = 0;
  // No update reaches the handler afterwards.
  virtual void cancel() = 0;
};

class AlwaysReachablePathMonitor : public NetworkPathMonitor {
 public:
  void start(Handler handler) override;
  void cancel() override {}
};

}  // namespace orvel
