/*
 * Passes TCP bytes between clients and a server port on this machine, and can go silent on a
 * connection once its login is done. The constructor starts an accept thread, which gives each
 * client an upstream socket and a relay thread; StatementWatch tells that relay which client bytes
 * still precede the first statement. The loops poll with a limit of 100 ms so that they notice
 * stopping_, which lets the destructor join the threads.
 */
#include "LoopbackForwarder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvel::test {

namespace {

sockaddr_in address(const char* ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

// Reads the messages a client sends (the untyped start-up message, then typed ones) and
// tells when a statement begins: a simple query ('Q') or a parse ('P').
class StatementWatch {
 public:
  // Takes `n` more bytes and moves the whole messages before any statement to `out`;
  // true once a statement has begun.
  bool take(const char* bytes, std::size_t n, std::string& out) {
    pending_.append(bytes, n);
    for (;;) {
      // The start-up message begins with its 4-byte length; later ones put a type byte before it.
      const std::size_t head = startupSeen_ ? 5 : 4;
      if (pending_.size() < head) return false;
      const char* length = pending_.data() + head - 4;
      // Through uint8_t first, since a signed char with its top bit set would fill the higher bits
      // with ones.
      const std::uint32_t size = (std::uint32_t(std::uint8_t(length[0])) << 24) |
                                 (std::uint32_t(std::uint8_t(length[1])) << 16) |
                                 (std::uint32_t(std::uint8_t(length[2])) << 8) | std::uint8_t(length[3]);
      // Checked before the message is whole; the statement stays in pending_ and is not passed on.
      if (startupSeen_ && (pending_[0] == 'Q' || pending_[0] == 'P')) return true;
      // The length counts itself but not the type byte: a typed message with length 8 takes 5 - 4
      // + 8 = 9 bytes.
      const std::size_t whole = head - 4 + size;
      if (pending_.size() < whole) return false;
      out.append(pending_, 0, whole);
      pending_.erase(0, whole);
      startupSeen_ = true;
    }
  }
 private:
  std::string pending_;
  bool startupSeen_ = false;
};

}  // namespace

// Copies bytes both ways until either side closes; with `swallowStatements`, what the
// client sends from its first statement on goes nowhere.
void LoopbackForwarder::relay(int client, int upstream, bool swallowStatements) {
  char buffer[16384];
  pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
  StatementWatch watch;
  bool swallowing = false;
  while (!stopping_) {
    if (poll(fds, 2, 100) < 0) break;
    bool done = false;
    for (int i = 0; i < 2 && !done; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        done = true;
        continue;
      }
      std::string_view send(buffer, static_cast<std::size_t>(n));
      // Declared outside the branch because `send` may point into it until the write.
      std::string forwarded;
      if (i == 0 && swallowStatements) {
        // The bytes are still read, then dropped, so the client's writes go through; what the
        // server sends is passed on as before.
        if (swallowing) continue;
        if (watch.take(buffer, send.size(), forwarded)) {
          swallowing = true;
          ++swallowed_;
        }
        send = forwarded;
      }
      if (!send.empty() && write(fds[1 - i].fd, send.data(), send.size()) != static_cast<ssize_t>(send.size()))
        done = true;
    }
    if (done) break;
  }
  close(client);
  close(upstream);
}
LoopbackForwarder::LoopbackForwarder(int targetPort, int answeredConnections)
    : targetPort_(targetPort), answeredConnections_(answeredConnections) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system choose a free port, which getsockname then reads back.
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
  // The acceptor must end first: it uses the listener and adds to relays_, which is walked below.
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
    // accepted_ counts from 0: with answeredConnections_ at 1, the first connection gives 0 >= 1
    // and is answered, the second 1 >= 1 and is swallowed. At -1 the count is not touched.
    const bool swallow = answeredConnections_ >= 0 && accepted_++ >= answeredConnections_;
    relays_.emplace_back([this, client, upstream, swallow] { relay(client, upstream, swallow); });
  }
}

}  // namespace orvel::test
