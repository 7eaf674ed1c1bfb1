#pragma once
// A TCP relay from 127.0.0.2 to a port on 127.0.0.1, so a server can be reached under an
// address its certificate does not name, or so that a connection logs in and then gets no
// answer to its statements, as over a link that froze after the login.
#include <atomic>
#include <thread>
#include <vector>

namespace orvel::test {

class LoopbackForwarder {
 public:
  // Connections after the first `answeredConnections` (none: every one is answered) log in
  // as usual, then their first statement and all they send after it are swallowed. Only
  // for connections without TLS, whose messages the relay can read.
  explicit LoopbackForwarder(int targetPort, int answeredConnections = -1);
  ~LoopbackForwarder();
  int port() const { return port_; }
  // How many connections have had a statement swallowed.
  int swallowedConnections() const { return swallowed_.load(); }
  static constexpr const char* kHost = "127.0.0.2";

 private:
  void acceptLoop();
  void relay(int client, int upstream, bool swallowStatements);
  int listener_ = -1;
  int port_ = 0;
  int targetPort_;
  int answeredConnections_;
  int accepted_ = 0;
  std::atomic<int> swallowed_{0};
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> relays_;
};

}  // namespace orvel::test
