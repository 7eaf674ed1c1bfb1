#include "OrvelDriverRedis/RedisClient.h"

#include <hiredis/hiredis.h>
#include <sys/time.h>

#include <memory>
#include <utility>

#include "OrvelDriverKit/DriverError.h"

namespace orvel {
namespace {

// The client's fixed limits: how long connecting and each command may take.
constexpr timeval kConnectTimeout{30, 0};
constexpr timeval kCommandTimeout{30, 0};

struct ReplyFreer {
  void operator()(redisReply* reply) const noexcept { freeReplyObject(reply); }
};
using ReplyHandle = std::unique_ptr<redisReply, ReplyFreer>;

RedisReply copyReply(const redisReply& raw) {
  RedisReply reply;
  switch (raw.type) {
    case REDIS_REPLY_STRING:
      reply.kind = RedisReply::Kind::string;
      reply.text.assign(raw.str, raw.len);
      break;
    case REDIS_REPLY_STATUS:
      reply.kind = RedisReply::Kind::status;
      reply.text.assign(raw.str, raw.len);
      break;
    case REDIS_REPLY_ERROR:
      reply.kind = RedisReply::Kind::error;
      reply.text.assign(raw.str, raw.len);
      break;
    case REDIS_REPLY_INTEGER:
      reply.kind = RedisReply::Kind::integer;
      reply.integer = raw.integer;
      break;
    case REDIS_REPLY_ARRAY:
      reply.kind = RedisReply::Kind::array;
      reply.elements.reserve(raw.elements);
      for (std::size_t i = 0; i < raw.elements; ++i) reply.elements.push_back(copyReply(*raw.element[i]));
      break;
    default:
      reply.kind = RedisReply::Kind::nil;
      break;
  }
  return reply;
}

}  // namespace

void throwRedisErrorReply(const RedisReply& reply) { throw DriverError::queryFailed(reply.text); }

RedisClient::RedisClient(RedisClientSettings settings) : settings_(std::move(settings)) {
  if (settings_.tls) {
    throw DriverError::unsupported(
        "TLS for Redis connections is not available in this build; set the TLS mode to \"disable\" to connect "
        "without encryption");
  }
  std::lock_guard lock(mutex_);
  openContext();
}

RedisClient::~RedisClient() { discardContext(); }

void RedisClient::discardContext() noexcept {
  if (context_) redisFree(context_);
  context_ = nullptr;
}

void RedisClient::openContext() {
  context_ = redisConnectWithTimeout(settings_.host.c_str(), settings_.port, kConnectTimeout);
  if (!context_) throw DriverError::connectionFailed("Could not allocate a Redis connection");
  if (context_->err) {
    std::string reason = "Could not connect to Redis at " + settings_.host + ":" + std::to_string(settings_.port) +
                         ": " + context_->errstr;
    discardContext();
    throw DriverError::connectionFailed(reason);
  }
  redisSetTimeout(context_, kCommandTimeout);
  redisEnableKeepAlive(context_);

  // Login and database go first on every new server connection; a refusal of either
  // means this connection cannot serve the profile.
  std::vector<RedisCommand> setUp;
  if (settings_.credentials) setUp.push_back({"AUTH", settings_.credentials->username, settings_.credentials->password});
  if (settings_.database != 0) setUp.push_back({"SELECT", std::to_string(settings_.database)});
  try {
    for (const auto& command : setUp) append(command);
    for (std::size_t i = 0; i < setUp.size(); ++i) {
      RedisReply reply = readReply();
      if (reply.kind == RedisReply::Kind::error) throw DriverError::connectionFailed(reply.text);
    }
  } catch (const DriverError& error) {
    discardContext();
    throw DriverError::connectionFailed(error.message());
  }
}

redisContext* RedisClient::usableContext() {
  if (closed_) throw DriverError::notConnected();
  if (context_ && context_->err) discardContext();
  if (!context_) openContext();
  return context_;
}

void RedisClient::append(const RedisCommand& command) {
  std::vector<const char*> argv;
  std::vector<std::size_t> lengths;
  argv.reserve(command.size());
  lengths.reserve(command.size());
  for (const auto& argument : command) {
    argv.push_back(argument.data());
    lengths.push_back(argument.size());
  }
  // Fails only when out of memory; the output buffer is then not trustworthy.
  if (redisAppendCommandArgv(context_, static_cast<int>(argv.size()), argv.data(), lengths.data()) != REDIS_OK) {
    if (!context_->err) context_->err = REDIS_ERR_OOM;
    throw DriverError::connectionLost(context_->errstr[0] ? context_->errstr : "out of memory");
  }
}

RedisReply RedisClient::readReply() {
  void* raw = nullptr;
  if (redisGetReply(context_, &raw) != REDIS_OK || !raw) {
    std::string reason = context_->errstr[0] ? context_->errstr : "Server closed the connection";
    // hiredis reports a read past the command time-out as EAGAIN.
    if (context_->err == REDIS_ERR_IO && reason == "Resource temporarily unavailable")
      reason = "no reply from the server within 30 seconds";
    // With the error flag set, the next command starts over on a new server connection.
    if (!context_->err) context_->err = REDIS_ERR_EOF;
    throw DriverError::connectionLost(reason);
  }
  ReplyHandle reply(static_cast<redisReply*>(raw));
  return copyReply(*reply);
}

std::vector<RedisReply> RedisClient::exchange(const std::vector<RedisCommand>& commands) {
  usableContext();
  for (const auto& command : commands) append(command);
  std::vector<RedisReply> replies;
  replies.reserve(commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i) replies.push_back(readReply());
  return replies;
}

std::vector<RedisReply> RedisClient::pipeline(const std::vector<RedisCommand>& commands) {
  std::lock_guard lock(mutex_);
  return exchange(commands);
}

RedisReply RedisClient::command(const RedisCommand& command) {
  std::lock_guard lock(mutex_);
  RedisReply reply = std::move(exchange({command}).front());
  if (reply.kind == RedisReply::Kind::error) throwRedisErrorReply(reply);
  return reply;
}

void RedisClient::selectDatabase(std::int64_t number) {
  // Held across SELECT and the bookkeeping, so a reconnect in between cannot miss it.
  std::lock_guard lock(mutex_);
  RedisReply reply = std::move(exchange({{"SELECT", std::to_string(number)}}).front());
  if (reply.kind == RedisReply::Kind::error) throwRedisErrorReply(reply);
  settings_.database = number;
}

void RedisClient::close() noexcept {
  std::lock_guard lock(mutex_);
  closed_ = true;
  discardContext();
}

}  // namespace orvel
