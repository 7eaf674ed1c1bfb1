#pragma once
// Test support, included by tests only: finds a TCP socket of this process by the port
// it is connected to, and reads its options, so a test can check what a connection it
// cannot reach into set on its socket.
#include <netinet/in.h>
#include <sys/socket.h>

namespace orvel::testing {

// An integer socket option; -1 when it cannot be read.
inline int socketOption(int fd, int level, int name) {
  int value = -1;
  socklen_t length = sizeof value;
  if (::getsockopt(fd, level, name, &value, &length) != 0) return -1;
  return value;
}

// The first descriptor of this process that is an IPv4 socket connected to `port`; -1
// when there is none.
inline int socketConnectedTo(int port) {
  for (int fd = 3; fd < 4096; ++fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == port)
      return fd;
  }
  return -1;
}

}  // namespace orvel::testing
