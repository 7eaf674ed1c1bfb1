#include "LoopbackForwarder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace orvel::test {

namespace {

sockaddr_in address(const char* ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

// Copies bytes both ways until either side closes.
void relay(int a, int b, const std::atomic<bool>& stopping) {
  char buffer[16384];
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  while (!stopping) {
    if (poll(fds, 2, 100) < 0) break;
    bool done = false;
    for (int i = 0; i < 2 && !done; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0 || write(fds[1 - i].fd, buffer, n) != n) done = true;
    }
    if (done) break;
  }
  close(a);
  close(b);
}

}  // namespace

LoopbackForwarder::LoopbackForwarder(int targetPort) : targetPort_(targetPort) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local = address(kHost, 0);
  socklen_t length = sizeof local;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(listener_, 8) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.2");
  port_ = ntohs(local.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackForwarder::~LoopbackForwarder() {
  stopping_ = true;
  shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  close(listener_);
  for (auto& t : relays_) t.join();
}

void LoopbackForwarder::acceptLoop() {
  while (!stopping_) {
    pollfd fd{listener_, POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) continue;
    int client = accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    int upstream = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in target = address("127.0.0.1", targetPort_);
    if (connect(upstream, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
      close(client);
      close(upstream);
      continue;
    }
    relays_.emplace_back(relay, client, upstream, std::cref(stopping_));
  }
}

}  // namespace orvel::test
