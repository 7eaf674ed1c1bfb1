#pragma once
// One server connection, shared by every call of a RedisConnection: our own transport
// (TCP, in TLS for every mode but disable) carries the bytes, hiredis encodes the
// commands and parses the replies.
//
// A server connection must not be used from two threads at once, so every exchange
// holds the client's mutex. Commands go out as argument vectors: keys and values travel
// as their bytes, never formatted into a command line. When the server connection breaks,
// the command that saw it fails and the next one opens a fresh server connection, which
// authenticates again and selects the current database.
//
// Failures are DriverError: connectionFailed when the server cannot be reached, does not
// answer within the settings' connect time-out while the connection opens ("No answer
// from HOST:PORT within N s"), or refuses the login; connectionLost for a broken or
// timed-out exchange on an open connection, queryFailed
// with the server's own message for an error reply or a reply of an unexpected shape,
// notConnected after close().
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OrvelDriverRedis/RedisClientSettings.h"
#include "OrvelDriverRedis/RedisReply.h"

namespace orvel {

using RedisCommand = std::vector<std::string>;

class RedisClient {
 public:
  // Connects, authenticates and selects the initial database. With TLS the server must
  // present a certificate that the system trusts, for the host name (or IP address) of
  // the settings; otherwise nothing is sent.
  explicit RedisClient(RedisClientSettings settings);
  ~RedisClient();
  RedisClient(const RedisClient&) = delete;
  RedisClient& operator=(const RedisClient&) = delete;

  // The first exchange of a new connection: a PING that must be answered within the
  // connect time-out. A server that does not answer (one that accepts connections but is
  // stopped, say) fails the connect with connectionFailed "No answer from ...".
  void greet();
  // The reply to one command; an error reply is thrown as queryFailed.
  RedisReply command(const RedisCommand& command);
  // Sends all commands before reading any reply (one round trip). Error replies stay in
  // the result, so the caller sees each command's outcome in order.
  std::vector<RedisReply> pipeline(const std::vector<RedisCommand>& commands);
  // SELECT; on success later commands, and server connections opened later, use `number`.
  void selectDatabase(std::int64_t number);
  // Releases the server connection; later commands throw notConnected. Never waits for
  // the server: a command still waiting on one that stopped answering fails at once.
  void close() noexcept;

 private:
  struct Server;  // the transport and the reply parser of one server connection

  // The caller holds mutex_ for all of these.
  void openServer();  // also after a broken exchange, from the next one on
  std::vector<RedisReply> exchange(const std::vector<RedisCommand>& commands);
  void send(const std::vector<RedisCommand>& commands);
  RedisReply readReply();
  void discardServer() noexcept;
  std::string noAnswer() const;

  RedisClientSettings settings_;  // database follows selectDatabase
  std::mutex mutex_;
  std::unique_ptr<Server> server_;  // none before opening and once an exchange broke
  // Held to replace or drop server_ and by close() to shut its socket down, so close()
  // can reach the socket while a command holds mutex_.
  std::mutex serverMutex_;
  std::atomic<bool> closed_{false};
  bool timedOut_ = false;  // under mutex_: the last exchange's failure was a time-out
};

// An error reply as a DriverError (queryFailed with the server's message).
[[noreturn]] void throwRedisErrorReply(const RedisReply& reply);

}  // namespace orvel
