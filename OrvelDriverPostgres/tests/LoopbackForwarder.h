#pragma once
// A TCP relay from 127.0.0.2 to a port on 127.0.0.1, so a server can be reached under an
// address its certificate does not name.
#include <atomic>
#include <thread>
#include <vector>

namespace orvel::test {

class LoopbackForwarder {
 public:
  explicit LoopbackForwarder(int targetPort);
  ~LoopbackForwarder();
  int port() const { return port_; }
  static constexpr const char* kHost = "127.0.0.2";

 private:
  void acceptLoop();
  int listener_ = -1;
  int port_ = 0;
  int targetPort_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> relays_;
};

}  // namespace orvel::test
