/*
 * Opens a TCP connection under one deadline, optionally runs TLS over it, and moves bytes both
 * ways, reporting failures as RedisTransportError or its time-out subclass. The constructor
 * connects and then shakes hands, so write and read find a ready stream. The socket is
 * non-blocking only while connecting; afterwards the kernel's send and receive time-outs bound
 * each wait, and TLS reaches the same descriptor through a custom BIO, so both paths obey one
 * limit. Telling a time-out from a closed connection relies on errno and the thread's OpenSSL
 * queue being cleared just before each TLS call.
 */
#include "OrvelDriverRedis/RedisTransport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace orvel {
namespace {

using Clock = std::chrono::steady_clock;

// Used where the connection ended without an errno that could explain it.
const char* const kServerClosed = "Server closed the connection";

std::string errnoText(int error) { return std::strerror(error); }

bool isIPAddress(const std::string& host) {
  in6_addr buffer;
  return inet_pton(AF_INET, host.c_str(), &buffer) == 1 || inet_pton(AF_INET6, host.c_str(), &buffer) == 1;
}

// The oldest queued OpenSSL error as a short text; the queue is left empty.
std::string openSSLErrorText() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown TLS error";
  // Null for a code without a registered reason; the generic form with the error number is used
  // then, cut to the buffer and still terminated.
  if (const char* reason = ERR_reason_error_string(code)) return reason;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Before each TLS call: SSL_get_error reads the thread's error queue, and errno tells
// a failed system call apart from a closed connection.
void clearErrors() {
  ERR_clear_error();
  errno = 0;
}

// For example, "no reply from the server" with 30 seconds gives "no reply from the server within
// 30 seconds".
std::string timeoutText(const char* what, std::chrono::seconds timeout) {
  return std::string(what) + " within " + std::to_string(timeout.count()) + " seconds";
}

// A socket BIO of our own, because OpenSSL's writes with write(2), which raises SIGPIPE
// when the server has gone; send(2) with MSG_NOSIGNAL turns that into EPIPE. The BIO's
// data is the owning transport's descriptor.
int descriptorOf(BIO* bio) { return *static_cast<const int*>(BIO_get_data(bio)); }

int socketWrite(BIO* bio, const char* data, int length) {
  // OpenSSL tells "try again" from "failed" by these flags, so one left by an earlier call would
  // make a hard error look like a time-out.
  BIO_clear_retry_flags(bio);
  for (;;) {
    const ssize_t n = ::send(descriptorOf(bio), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    // A signal that arrived before any byte moved is no failure; the call starts over with a fresh
    // time-out.
    if (errno == EINTR) continue;
    // The send time-out ran out; OpenSSL reports this as SSL_ERROR_WANT_WRITE.
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(bio);
    return -1;
  }
}

int socketRead(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  for (;;) {
    const ssize_t n = ::recv(descriptorOf(bio), data, static_cast<std::size_t>(length), 0);
    // Zero is the peer's orderly close. It goes up without a retry flag, so it is not mistaken for
    // a time-out.
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(bio);
    return -1;
  }
}

// OpenSSL flushes the BIO during the handshake and treats a result of zero or less as failure.
// Nothing is buffered here, so a flush has already succeeded; other commands get 0, meaning
// unsupported.
long socketControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

const BIO_METHOD* socketMethod() {
  // Made on the first call and kept for the whole process; a local static is initialised once even
  // when threads race. A failed allocation is kept as null, which startTLS checks for.
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "redis socket");
    if (made) {
      BIO_meth_set_write(made, socketWrite);
      BIO_meth_set_read(made, socketRead);
      BIO_meth_set_ctrl(made, socketControl);
    }
    return made;
  }();
  return method;
}

// 0 once connected, otherwise the errno of the failure (ETIMEDOUT at the deadline).
int connectBefore(int fd, const addrinfo& address, Clock::time_point deadline) {
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return 0;
  // EINPROGRESS is the normal answer of a non-blocking connect; other errors are final for this
  // address.
  if (errno != EINPROGRESS) return errno;
  for (;;) {
    // Computed anew on each pass, so an interrupted poll does not lengthen the wait. Rounding up
    // matters near the end: 0.4 ms left becomes 1 ms, where truncation would give 0 and stop
    // early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return ETIMEDOUT;
    pollfd waiting{fd, POLLOUT, 0};
    const int rc = ::poll(&waiting, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return errno;
    if (rc == 0) return ETIMEDOUT;
    // A writable socket only says that the attempt is over. SO_ERROR holds the outcome: 0 for
    // success, or an errno such as ECONNREFUSED.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
  }
}

// Blocking calls that give up after the time-out with EAGAIN, for TLS as for plain text.
void setSocketTimeouts(int fd, std::chrono::seconds ioTimeout) {
  const timeval timeout{static_cast<time_t>(ioTimeout.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Probes start after the keep-alive idle time, so a server that vanished without a word
// is noticed even while no command is running.
void configureSocket(int fd, const RedisTransport::Options& options) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Without TCP_NODELAY a small command could be held back until earlier data is acknowledged.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  applyKeepAlive(fd, options.keepAlive);
  // These limits work only because the socket is blocking again by now; a non-blocking one would
  // return EAGAIN at once, which the callers report as a time-out.
  setSocketTimeouts(fd, options.ioTimeout);
}

// SSL_read takes its length as an int, so one call handles at most 1 << 30 bytes (1 GiB). A 3 GiB
// write therefore needs at least three passes of the loop in write.
int clampedLength(std::size_t length) { return static_cast<int>(std::min<std::size_t>(length, 1 << 30)); }

}  // namespace

// The freers are defined here because the header only forward-declares the OpenSSL types.
void RedisTransport::ContextFreer::operator()(SSL_CTX* context) const noexcept { SSL_CTX_free(context); }
void RedisTransport::SessionFreer::operator()(SSL* session) const noexcept { SSL_free(session); }

RedisTransport::RedisTransport(const std::string& host, int port, Options options) : options_(options) {
  connectSocket(host, port);
  try {
    if (options_.tls) startTLS(host);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the descriptor has to be closed by
    // hand; the session that refers to it goes first. A failure in connectSocket needs none of
    // this, as it closes its own sockets.
    ssl_.reset();
    ::close(fd_);
    throw;
  }
}

RedisTransport::~RedisTransport() {
  // No close_notify: the server needs none, and a dead peer would hold it up.
  ssl_.reset();
  ::close(fd_);
}

void RedisTransport::connectSocket(const std::string& host, int port) {
  addrinfo hints{};
  // Both IPv4 and IPv6 are welcome; naming the socket type keeps the resolver from listing an
  // address once per type.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  // With EAI_SYSTEM the real reason is in errno. The lookup itself is not counted in the connect
  // deadline, which starts after it.
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    throw RedisTransportError(rc == EAI_SYSTEM ? errnoText(errno) : ::gai_strerror(rc));
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);

  // One deadline for all addresses of the host together.
  const auto deadline = Clock::now() + options_.connectTimeout;
  // Overwritten by each address that fails, so the last failure is the one reported.
  int lastError = ECONNREFUSED;
  for (const addrinfo* address = found; address; address = address->ai_next) {
    // Close-on-exec keeps the descriptor out of programs started by this process; non-blocking
    // mode lets connectBefore bound the wait with poll.
    const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    lastError = connectBefore(fd, *address, deadline);
    if (lastError == 0) {
      configureSocket(fd, options_);
      fd_ = fd;
      return;
    }
    ::close(fd);
    // The deadline is shared: if a silent first address uses up all 30 seconds, nothing is left
    // for a second one. A refusal, by contrast, moves on to the next address.
    if (lastError == ETIMEDOUT) break;
  }
  if (lastError == ETIMEDOUT) throw RedisTransportTimeout(errnoText(lastError));
  throw RedisTransportError(errnoText(lastError));
}

void RedisTransport::startTLS(const std::string& host) {
  context_.reset(SSL_CTX_new(TLS_client_method()));
  if (!context_) throw RedisTransportError("TLS set-up failed: " + openSSLErrorText());
  SSL_CTX* context = context_.get();
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  // RESP delimits every reply itself, so a connection cut without close_notify cannot
  // pass off a truncated reply; it is simply a closed connection.
  SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
  // The system's trust store (SSL_CERT_FILE and SSL_CERT_DIR when set), nothing else.
  if (SSL_CTX_set_default_verify_paths(context) != 1)
    throw RedisTransportError("could not load the system's trusted certificates: " + openSSLErrorText());
  // A client without this flag would carry on after a failed certificate check. The null callback
  // leaves OpenSSL's verdict unchanged.
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);

  ssl_.reset(SSL_new(context));
  if (!ssl_) throw RedisTransportError("TLS set-up failed: " + openSSLErrorText());
  SSL* ssl = ssl_.get();
  bool named = true;
  if (isIPAddress(host)) {
    // An address is matched against the certificate's IP entries, and no server name is sent,
    // since SNI carries DNS names only.
    named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
  } else {
    // Refuses wildcards that cover part of a label, such as "w*.example.com"; "*.example.com" can
    // still match.
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // The first call sets the name the certificate must carry; the second sends it, so a server
    // with several certificates can pick the right one.
    named = SSL_set1_host(ssl, host.c_str()) == 1 && SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
  }
  if (!named) throw RedisTransportError("TLS set-up failed for the server name \"" + host + "\": " + openSSLErrorText());

  const BIO_METHOD* method = socketMethod();
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (!bio) throw RedisTransportError("TLS set-up failed: " + openSSLErrorText());
  // Must be set before the handshake, because descriptorOf dereferences it on each read and write.
  // The address of fd_ stays valid as a transport can be neither copied nor moved. OpenSSL also
  // refuses I/O on a BIO whose init flag is 0.
  BIO_set_data(bio, &fd_);
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl, bio, bio);  // the session owns the BIO from here

  clearErrors();
  const int rc = SSL_connect(ssl);
  if (rc == 1) return;
  const int error = SSL_get_error(ssl, rc);
  // Looked at before the error class: a rejected certificate would otherwise appear as a general
  // TLS failure without its cause, such as an expired date.
  const long verified = SSL_get_verify_result(ssl);
  std::string reason;
  if (verified != X509_V_OK) {
    reason = std::string("certificate verify failed: ") + X509_verify_cert_error_string(verified);
  } else if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
    ERR_clear_error();
    throw RedisTransportTimeout("TLS handshake failed: " + timeoutText("no answer from the server", options_.ioTimeout));
  } else if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)) {
    // A system-call error with an empty queue comes from the socket. Since errno was zeroed before
    // the call, a value such as ECONNRESET belongs to this handshake, and 0 means the stream just
    // ended.
    reason = error == SSL_ERROR_SYSCALL && errno != 0 ? errnoText(errno) : kServerClosed;
  } else {
    reason = openSSLErrorText();
  }
  ERR_clear_error();
  throw RedisTransportError("TLS handshake failed: " + reason);
}

// An empty view sends nothing. If this throws, part of the bytes may already be on their way, so
// the same call cannot simply be repeated on this connection.
void RedisTransport::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const int length = clampedLength(bytes.size());
    if (ssl_) {
      clearErrors();
      std::size_t written = 0;
      const int rc = SSL_write_ex(ssl_.get(), bytes.data(), static_cast<std::size_t>(length), &written);
      if (rc != 1) {
        const int error = SSL_get_error(ssl_.get(), rc);
        if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ)
          throw RedisTransportTimeout(timeoutText("the server took no data", options_.ioTimeout));
        if (error == SSL_ERROR_ZERO_RETURN) throw RedisTransportError(kServerClosed);
        if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
          throw RedisTransportError(errno != 0 ? errnoText(errno) : kServerClosed);
        throw RedisTransportError(openSSLErrorText());
      }
      bytes.remove_prefix(written);
    } else {
      const ssize_t n = ::send(fd_, bytes.data(), static_cast<std::size_t>(length), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        throw RedisTransportTimeout(timeoutText("the server took no data", options_.ioTimeout));
      if (n < 0) throw RedisTransportError(errnoText(errno));
      // The kernel may take less than offered: of 10 bytes it accepts 4, and the next pass sends
      // the other 6.
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
}

std::size_t RedisTransport::read(char* buffer, std::size_t capacity) {
  const int length = clampedLength(capacity);
  if (ssl_) {
    clearErrors();
    const int n = SSL_read(ssl_.get(), buffer, length);
    if (n > 0) return static_cast<std::size_t>(n);
    const int error = SSL_get_error(ssl_.get(), n);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
      throw RedisTransportTimeout(timeoutText("no reply from the server", options_.ioTimeout));
    if (error == SSL_ERROR_ZERO_RETURN) throw RedisTransportError(kServerClosed);
    if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
      throw RedisTransportError(errno != 0 ? errnoText(errno) : kServerClosed);
    throw RedisTransportError(openSSLErrorText());
  }
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, static_cast<std::size_t>(length), 0);
    // Returns whatever has arrived instead of waiting to fill the buffer, so one reply may take
    // several reads.
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) throw RedisTransportError(kServerClosed);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      throw RedisTransportTimeout(timeoutText("no reply from the server", options_.ioTimeout));
    throw RedisTransportError(errnoText(errno));
  }
}

void RedisTransport::setIOTimeout(std::chrono::seconds timeout) {
  // The stored value only feeds the time-out messages, while the socket option does the limiting;
  // both change together so that the text names the limit in force.
  options_.ioTimeout = timeout;
  setSocketTimeouts(fd_, timeout);
}

void RedisTransport::shutDown() noexcept {
  // Shuts the stream down but does not close it: the descriptor number stays taken until the
  // destructor runs, so a thread still using it cannot hit an unrelated file. The TLS session is
  // left alone, as another thread may be inside it.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace orvel
