/*
 * Applies the keep-alive and unacknowledged-data limits to a socket descriptor and words the
 * message for a connect that ran out of time.
 */
#include "OrvelPlatform/NetworkTimeouts.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace orvel {

void applyKeepAlive(int fd, const NetworkTimeouts& timeouts) {
  const int on = 1;
  // Both are whole seconds: with the defaults a silent peer counts as gone after about 15 + 3 * 5
  // = 30 s.
  const int idle = static_cast<int>(timeouts.keepAliveIdle.count());
  const int interval = static_cast<int>(timeouts.keepAliveInterval.count());
  const int probes = timeouts.keepAliveProbes;
  // TCP_USER_TIMEOUT takes milliseconds, as the field already holds them.
  const unsigned unacknowledged = static_cast<unsigned>(timeouts.unacknowledged.count());
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledged, sizeof unacknowledged);
}

std::string noAnswerText(const std::string& host, int port, std::chrono::seconds limit) {
  return "No answer from " + host + ":" + std::to_string(port) + " within " + std::to_string(limit.count()) + " s";
}

}  // namespace orvel
