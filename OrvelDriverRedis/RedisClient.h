#pragma once
// One server connection over hiredis, shared by every call of a RedisConnection.
//
// A hiredis context must not be used from two threads at once, so every exchange holds
// the client's mutex. Commands go out as argument vectors: keys and values travel as
// their bytes, never formatted into a command line. When the server connection breaks,
// the command that saw it fails and the next one opens a fresh server connection, which
// authenticates again and selects the current database.
//
// Failures are DriverError: connectionFailed when the server cannot be reached or
// refuses the login, connectionLost for a broken or timed-out exchange, queryFailed
// with the server's own message for an error reply or a reply of an unexpected shape,
// notConnected after close().
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "OrvelDriverRedis/RedisClientSettings.h"
#include "OrvelDriverRedis/RedisReply.h"

struct redisContext;

namespace orvel {

using RedisCommand = std::vector<std::string>;

class RedisClient {
 public:
  // Connects, authenticates and selects the initial database. TLS cannot be offered by
  // this client library, so settings asking for it are refused before anything is sent.
  explicit RedisClient(RedisClientSettings settings);
  ~RedisClient();
  RedisClient(const RedisClient&) = delete;
  RedisClient& operator=(const RedisClient&) = delete;

  // The reply to one command; an error reply is thrown as queryFailed.
  RedisReply command(const RedisCommand& command);
  // Sends all commands before reading any reply (one round trip). Error replies stay in
  // the result, so the caller sees each command's outcome in order.
  std::vector<RedisReply> pipeline(const std::vector<RedisCommand>& commands);
  // SELECT; on success later commands, and server connections opened later, use `number`.
  void selectDatabase(std::int64_t number);
  // Releases the server connection; later commands throw notConnected.
  void close() noexcept;

 private:
  // The caller holds mutex_ for all of these.
  redisContext* usableContext();  // reconnects when the last exchange broke the connection
  void openContext();
  std::vector<RedisReply> exchange(const std::vector<RedisCommand>& commands);
  void append(const RedisCommand& command);
  RedisReply readReply();
  void discardContext() noexcept;

  RedisClientSettings settings_;  // database follows selectDatabase
  std::mutex mutex_;
  redisContext* context_ = nullptr;
  bool closed_ = false;
};

// An error reply as a DriverError (queryFailed with the server's message).
[[noreturn]] void throwRedisErrorReply(const RedisReply& reply);

}  // namespace orvel
