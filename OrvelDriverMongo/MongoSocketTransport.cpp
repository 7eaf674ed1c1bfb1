/*
 * Opens a TCP connection, optionally puts TLS on top of it, and moves exact byte counts over it.
 * connect() has to come first: connectSocket() stores fd_, startTLS() builds ssl_ on it, and
 * send() and receive() take the TLS path whenever ssl_ is set. The socket is blocking by then, and
 * its time-outs turn a silent server into an error. close() may come from another thread; it sets
 * closed_ and shuts the socket down, and the waiting calls check closed_ to report the right
 * reason.
 */
#include "OrvelDriverMongo/MongoSocketTransport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "OrvelDataSourceKit/DataSourceError.h"

namespace orvel {

namespace {

std::string errnoText(int error) { return std::strerror(error); }

bool isIPAddress(const std::string& host) {
  // Large enough for either family: an IPv4 address fills 4 of its 16 bytes.
  in6_addr buffer;
  return inet_pton(AF_INET, host.c_str(), &buffer) == 1 || inet_pton(AF_INET6, host.c_str(), &buffer) == 1;
}

std::string openSSLErrorText() {
  const unsigned long code = ERR_get_error();
  // Left-over entries in this thread's queue would mislead SSL_get_error on a later call.
  ERR_clear_error();
  if (code == 0) return "unknown TLS error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Writing to a socket whose peer has gone raises SIGPIPE; TLS writes cannot pass
// MSG_NOSIGNAL, so the signal is held back on this thread and swallowed if it came.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    // Noted before blocking, so that the destructor leaves alone a signal that was already
    // waiting.
    sigpending(&pending_);
    wasPending_ = sigismember(&pending_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous_);
  }
  ~SigpipeGuard() {
    if (!wasPending_) {
      sigset_t pipeOnly;
      sigemptyset(&pipeOnly);
      sigaddset(&pipeOnly, SIGPIPE);
      const timespec zero{0, 0};
      // Must run while the signal is still blocked; the zero time-out makes it return at once when
      // none came.
      while (sigtimedwait(&pipeOnly, nullptr, &zero) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t pending_;
  sigset_t previous_;
  bool wasPending_ = false;
};

// True when a TLS call failed because the socket's send or receive time-out ran out, not
// for a protocol or certificate failure (errno is only meaningful for the former).
bool tlsWaitTimedOut(SSL* ssl, int result, int savedErrno) {
  const int error = SSL_get_error(ssl, result);
  // On a blocking socket EAGAIN means that a time-out ran out. Callers set errno to 0 before the
  // TLS call, so an old EAGAIN cannot pass for one.
  const bool waited = error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_SYSCALL;
  return waited && (savedErrno == EAGAIN || savedErrno == EWOULDBLOCK);
}

}  // namespace

MongoSocketTransport::MongoSocketTransport(std::string host, int port, bool useTLS, NetworkTimeouts timeouts)
    : host_(std::move(host)), port_(std::clamp(port, 0, 65535)), useTLS_(useTLS), timeouts_(timeouts) {}

// SSL_free does not close the descriptor, as SSL_set_fd leaves it with its owner, so it is closed
// here.
MongoSocketTransport::~MongoSocketTransport() {
  if (ssl_) SSL_free(ssl_);
  if (context_) SSL_CTX_free(context_);
  if (fd_ >= 0) ::close(fd_);
}

std::string MongoSocketTransport::endpoint() const { return host_ + ":" + std::to_string(port_); }

std::string MongoSocketTransport::noAnswer() const { return noAnswerText(host_, port_, timeouts_.connect); }

// Both callers hold mutex_ and have a descriptor in fd_.
void MongoSocketTransport::setWaitLimit(std::chrono::seconds limit) {
  timeval wait{static_cast<time_t>(limit.count()), 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
}

void MongoSocketTransport::loginFinished() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) setWaitLimit(std::chrono::seconds(0));
}

void MongoSocketTransport::connect() {
  connectSocket();
  if (useTLS_) startTLS();
  // Catches a close() that came while the handshake was succeeding.
  if (closed_) throw DataSourceError::connectionFailed("Connection cancelled");
}

// Tries the resolved addresses in order until one accepts. A refused address passes on to the
// next, but the deadline is shared by all of them, and running into it ends the whole attempt.
void MongoSocketTransport::connectSocket() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port_);
  if (const int rc = getaddrinfo(host_.c_str(), service.c_str(), &hints, &found); rc != 0)
    throw MongoTransportError("Could not resolve " + host_ + ": " + gai_strerror(rc));
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);

  int lastError = ECONNREFUSED;
  const auto deadline = std::chrono::steady_clock::now() + timeouts_.connect;
  for (addrinfo* address = found; address; address = address->ai_next) {
    if (closed_) throw DataSourceError::connectionFailed("Connection cancelled");
    // Non-blocking for now, so that connect returns at once and the wait can be polled.
    const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    int rc = ::connect(fd, address->ai_addr, address->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      // Polled in short slices so that close() from another thread ends the wait.
      pollfd waiting{fd, POLLOUT, 0};
      bool timedOut = false;
      while ((rc = ::poll(&waiting, 1, 100)) == 0 || (rc < 0 && errno == EINTR)) {
        if (closed_) break;
        if (std::chrono::steady_clock::now() >= deadline) {
          timedOut = true;
          break;
        }
      }
      if (closed_) {
        ::close(fd);
        throw DataSourceError::connectionFailed("Connection cancelled");
      }
      if (timedOut) {
        ::close(fd);
        throw MongoTransportError(noAnswer());
      }
      int error = 0;
      socklen_t length = sizeof error;
      // A socket also becomes writable when connecting failed; SO_ERROR tells which it was. Its
      // value goes to errno, where the check below expects it, just as after an immediate failure.
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      rc = error == 0 ? 0 : -1;
      errno = error;
    }
    if (rc != 0) {
      lastError = errno;
      ::close(fd);
      continue;
    }
    // TLS and the send and receive loops need a blocking socket, where the time-outs of
    // setWaitLimit() apply.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    applyKeepAlive(fd, timeouts_);
    std::lock_guard lock(mutex_);
    fd_ = fd;
    setWaitLimit(timeouts_.connect);  // until loginFinished()
    // close() sets closed_ before it takes the lock. If it got the lock first it found no
    // descriptor to shut down, but then closed_ is already true here; if it comes later, it finds
    // fd_.
    if (closed_) {
      ::shutdown(fd_, SHUT_RDWR);
      throw DataSourceError::connectionFailed("Connection cancelled");
    }
    return;
  }
  throw MongoTransportError("Could not connect to " + endpoint() + ": " + errnoText(lastError));
}

void MongoSocketTransport::startTLS() {
  // context_ and ssl_ are stored at once, so the destructor frees them when a later step throws.
  context_ = SSL_CTX_new(TLS_client_method());
  if (!context_) throw MongoTransportError("TLS set-up failed: " + openSSLErrorText());
  SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
  SSL_CTX_set_default_verify_paths(context_);
  SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
  ssl_ = SSL_new(context_);
  if (!ssl_) throw MongoTransportError("TLS set-up failed: " + openSSLErrorText());
  SSL_set_mode(ssl_, SSL_MODE_AUTO_RETRY);
  // An address is matched against the certificate's IP entries, a name against its host names.
  // Only a name is sent as server name indication, which does not allow literal addresses.
  if (isIPAddress(host_)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host_.c_str());
  } else {
    SSL_set1_host(ssl_, host_.c_str());
    SSL_set_tlsext_host_name(ssl_, host_.c_str());
  }
  SSL_set_fd(ssl_, fd_);
  SigpipeGuard guard;
  errno = 0;
  if (const int rc = SSL_connect(ssl_); rc != 1) {
    // Saved first, since later calls may overwrite errno.
    const int failure = errno;
    if (closed_) throw DataSourceError::connectionFailed("Connection cancelled");
    if (tlsWaitTimedOut(ssl_, rc, failure)) {
      ERR_clear_error();
      throw MongoTransportError(noAnswer());
    }
    // A failed certificate check is the more telling reason, so it goes before the general error
    // queue.
    const long verify = SSL_get_verify_result(ssl_);
    const std::string reason = verify != X509_V_OK ? std::string("certificate verify failed: ") +
                                                         X509_verify_cert_error_string(verify)
                                                   : openSSLErrorText();
    throw MongoTransportError("TLS handshake with " + endpoint() + " failed: " + reason);
  }
}

void MongoSocketTransport::send(const std::vector<std::uint8_t>& bytes) {
  std::size_t sent = 0;
  SigpipeGuard guard;
  while (sent < bytes.size()) {
    if (closed_) throw MongoTransportError("connection closed");
    // SSL_write takes an int length, so large buffers go in parts: 2.5 GiB is sent as 1, 1 and 0.5
    // GiB.
    const std::size_t chunk = std::min<std::size_t>(bytes.size() - sent, 1 << 30);
    if (ssl_) {
      errno = 0;
      const int n = SSL_write(ssl_, bytes.data() + sent, static_cast<int>(chunk));
      if (n <= 0) {
        const int failure = errno;
        if (closed_) throw MongoTransportError("connection closed");
        if (tlsWaitTimedOut(ssl_, n, failure)) throw MongoTransportError(noAnswer());
        throw MongoTransportError("Could not send to " + endpoint() + ": " + openSSLErrorText());
      }
      sent += static_cast<std::size_t>(n);
    } else {
      const ssize_t n = ::send(fd_, bytes.data() + sent, chunk, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (closed_) throw MongoTransportError("connection closed");
        if (errno == EAGAIN || errno == EWOULDBLOCK) throw MongoTransportError(noAnswer());
        throw MongoTransportError("Could not send to " + endpoint() + ": " + errnoText(errno));
      }
      sent += static_cast<std::size_t>(n);
    }
  }
}

std::vector<std::uint8_t> MongoSocketTransport::receive(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  std::size_t received = 0;
  // One error for a peer that ended the stream and for close() on this side.
  auto closedWhileReading = [&] {
    return DataSourceError::connectionLost("connection closed while reading " + std::to_string(count) + " bytes");
  };
  while (received < count) {
    if (closed_) throw closedWhileReading();
    const std::size_t chunk = std::min<std::size_t>(count - received, 1 << 30);
    if (ssl_) {
      errno = 0;
      const int n = SSL_read(ssl_, out.data() + received, static_cast<int>(chunk));
      if (n <= 0) {
        const int failure = errno;
        const int error = SSL_get_error(ssl_, n);
        if (!closed_ && tlsWaitTimedOut(ssl_, n, failure)) {
          ERR_clear_error();
          throw MongoTransportError(noAnswer());
        }
        // The stream is over when the peer ended the TLS session (ZERO_RETURN) or the socket ended
        // with no queued error. The queue is peeked, not popped, so openSSLErrorText() can still
        // report a real failure.
        if (closed_ || error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)) {
          ERR_clear_error();
          throw closedWhileReading();
        }
        throw MongoTransportError("Could not read from " + endpoint() + ": " + openSSLErrorText());
      }
      received += static_cast<std::size_t>(n);
    } else {
      const ssize_t n = ::recv(fd_, out.data() + received, chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (n < 0 && closed_)) throw closedWhileReading();
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) throw MongoTransportError(noAnswer());
      if (n < 0) throw MongoTransportError("Could not read from " + endpoint() + ": " + errnoText(errno));
      received += static_cast<std::size_t>(n);
    }
  }
  return out;
}

void MongoSocketTransport::close() {
  // Set before locking; connectSocket() relies on this order. send() and receive() do not hold
  // mutex_, so a blocked read does not delay this.
  closed_ = true;
  std::lock_guard lock(mutex_);
  // Only shut down here: the descriptor stays valid until destruction, so a read or
  // write running on another thread fails instead of touching a reused descriptor.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace orvel
