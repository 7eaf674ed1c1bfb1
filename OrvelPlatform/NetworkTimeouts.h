#pragma once
// How long the network may leave a connection waiting. A server that does not answer
// while connecting fails the attempt after `connect`; once connected, keep-alive probes
// and the unacknowledged-data limit turn a peer that vanished (host down, cable pulled,
// a NAT entry dropped) into a broken connection within bounded time.
#include <chrono>
#include <string>

namespace orvel {

struct NetworkTimeouts {
  // Reaching the server and logging in.
  std::chrono::seconds connect{15};
  // A quiet connection is probed after `keepAliveIdle`, then every `keepAliveInterval`;
  // after `keepAliveProbes` unanswered probes the peer counts as gone.
  std::chrono::seconds keepAliveIdle{15};
  std::chrono::seconds keepAliveInterval{5};
  int keepAliveProbes = 3;
  // Data sent and not acknowledged by the peer's host for this long breaks the connection.
  std::chrono::milliseconds unacknowledged{30000};
  // Longest wait for any answer once connected, where an engine's client needs one
  // limit for every read. Generous, because a long statement is silent until it ends.
  std::chrono::seconds read{12 * 3600};
  // Longest wait for the server to take what is sent.
  std::chrono::seconds write{60};

  bool operator==(const NetworkTimeouts&) const = default;
};

// Switches on keep-alive probes and the unacknowledged-data limit on a TCP socket.
void applyKeepAlive(int fd, const NetworkTimeouts& timeouts);

// "No answer from HOST:PORT within N s", the text of a connect that timed out.
std::string noAnswerText(const std::string& host, int port, std::chrono::seconds limit);

}  // namespace orvel
