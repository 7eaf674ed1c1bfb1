#pragma once
// The MongoDB transport over a POSIX TCP socket, with TLS through OpenSSL when asked.
//
// TLS uses the system's default trust store and checks the host name (or IP address) of
// the server against its certificate; there is no fallback to a plain connection.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "OrvelDriverMongo/MongoTransport.h"
#include "OrvelPlatform/NetworkTimeouts.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace orvel {

class MongoSocketTransport final : public MongoTransport {
 public:
  // The port is clamped to 0...65535. Nothing is opened here. Connecting, the TLS
  // handshake and every exchange until loginFinished() give up after `timeouts.connect`;
  // the socket carries keep-alive probes.
  MongoSocketTransport(std::string host, int port, bool useTLS, NetworkTimeouts timeouts = {});
  ~MongoSocketTransport() override;
  MongoSocketTransport(const MongoSocketTransport&) = delete;
  MongoSocketTransport& operator=(const MongoSocketTransport&) = delete;

  void connect() override;
  void send(const std::vector<std::uint8_t>& bytes) override;
  std::vector<std::uint8_t> receive(std::size_t count) override;
  void close() override;
  void loginFinished() override;

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  bool usesTLS() const { return useTLS_; }

 private:
  std::string endpoint() const;
  void connectSocket();
  void startTLS();
  // Socket send and receive time-outs; zero waits without limit.
  void setWaitLimit(std::chrono::seconds limit);
  std::string noAnswer() const;

  const std::string host_;
  const int port_;
  const bool useTLS_;
  const NetworkTimeouts timeouts_;
  std::mutex mutex_;  // guards fd_ against close() from another thread
  int fd_ = -1;
  std::atomic<bool> closed_{false};
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
};

}  // namespace orvel
