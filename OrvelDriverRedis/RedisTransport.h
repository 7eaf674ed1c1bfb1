#pragma once
// The byte stream under a Redis client: one TCP connection, wrapped in TLS when asked.
//
// TLS trusts only the system's default certificate store and checks the server's
// certificate against the host name (or IP address) it was reached by; a server that
// cannot be verified is refused, and there is no fallback to plain text. Every read and
// write waits at most the I/O time-out. A transport is not for use from two threads at
// once: its owner serialises the calls.
#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "OrvelPlatform/NetworkTimeouts.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace orvel {

// What went wrong, as a text for the user; the owner decides which DriverError it is.
class RedisTransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server did not answer (or take data) within the time allowed.
class RedisTransportTimeout : public RedisTransportError {
 public:
  using RedisTransportError::RedisTransportError;
};

class RedisTransport {
 public:
  struct Options {
    bool tls = false;
    std::chrono::seconds connectTimeout{30};  // for the TCP connection
    std::chrono::seconds ioTimeout{30};       // for each read and write, the TLS handshake included
    NetworkTimeouts keepAlive;                // the socket's keep-alive probes
  };

  // Connects (trying each address of the host in turn), then with TLS completes the
  // handshake. Throws RedisTransportError with the reason.
  RedisTransport(const std::string& host, int port, Options options);
  ~RedisTransport();
  RedisTransport(const RedisTransport&) = delete;
  RedisTransport& operator=(const RedisTransport&) = delete;

  // Sends all of `bytes`.
  void write(std::string_view bytes);
  // Waits for some bytes and returns how many were stored (at least one); a closed
  // connection or a read past the time-out throws.
  std::size_t read(char* buffer, std::size_t capacity);
  // The limit for each read and write from now on.
  void setIOTimeout(std::chrono::seconds timeout);
  // Callable from another thread while the transport lives: a read or write waiting on
  // the socket fails at once.
  void shutDown() noexcept;

 private:
  void connectSocket(const std::string& host, int port);
  void startTLS(const std::string& host);

  struct ContextFreer {
    void operator()(SSL_CTX* context) const noexcept;
  };
  struct SessionFreer {
    void operator()(SSL* session) const noexcept;
  };

  Options options_;
  int fd_ = -1;
  std::unique_ptr<SSL_CTX, ContextFreer> context_;
  std::unique_ptr<SSL, SessionFreer> ssl_;  // none on a plain connection
};

}  // namespace orvel
