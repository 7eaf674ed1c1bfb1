#pragma once
// A byte-stream connection to one MongoDB server. The wire client makes one per server
// it tries and keeps the one that answers as the primary.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvel {

// A failure of the socket or of TLS; what() is the text the user sees.
class MongoTransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class MongoTransport {
 public:
  virtual ~MongoTransport() = default;
  // Blocks until connected (and the TLS handshake done); throws MongoTransportError, or
  // DataSourceError::connectionFailed("Connection cancelled") when closed meanwhile.
  virtual void connect() = 0;
  // Sends all of `bytes`; throws MongoTransportError.
  virtual void send(const std::vector<std::uint8_t>& bytes) = 0;
  // Exactly `count` bytes (none at once for 0); throws DataSourceError::connectionLost
  // when the stream ends first, MongoTransportError on a socket error.
  virtual std::vector<std::uint8_t> receive(std::size_t count) = 0;
  // Callable from any thread, also while another thread sends or receives: that call
  // then fails. Never throws.
  virtual void close() = 0;
  // The login is over: from now on a read may wait as long as a command takes. Until
  // then a transport may give up on a server that does not answer.
  virtual void loginFinished() {}
};

}  // namespace orvel
