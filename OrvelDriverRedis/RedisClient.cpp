#include "OrvelDriverRedis/RedisClient.h"

#include <hiredis/hiredis.h>

#include <memory>
#include <utility>

#include "OrvelDriverKit/DriverError.h"
#include "OrvelPlatform/NetworkTimeouts.h"
#include "OrvelDriverRedis/RedisTransport.h"

namespace orvel {
namespace {

// How long each read or write of a command may take once the connection is open
// (connecting and logging in take the settings' connect time-out).
constexpr std::chrono::seconds kCommandTimeout{30};

// How much is read from the server at a time.
constexpr std::size_t kReadChunk = 16 * 1024;

struct ReplyFreer {
  void operator()(redisReply* reply) const noexcept { freeReplyObject(reply); }
};
using ReplyHandle = std::unique_ptr<redisReply, ReplyFreer>;

struct ReaderFreer {
  void operator()(redisReader* reader) const noexcept { redisReaderFree(reader); }
};

struct CommandFreer {
  void operator()(char* command) const noexcept { redisFreeCommand(command); }
};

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

struct RedisClient::Server {
  // Every read and write is bounded by the connect time-out until the connection is open.
  explicit Server(const RedisClientSettings& settings)
      : transport(settings.host, settings.port,
                  {settings.tls, settings.timeouts.connect, settings.timeouts.connect, settings.timeouts}) {}

  RedisTransport transport;
  std::unique_ptr<redisReader, ReaderFreer> reader{redisReaderCreate()};
};

RedisClient::RedisClient(RedisClientSettings settings) : settings_(std::move(settings)) {
  std::lock_guard lock(mutex_);
  openServer();
}

RedisClient::~RedisClient() = default;

void RedisClient::discardServer() noexcept {
  std::lock_guard guard(serverMutex_);
  server_.reset();
}

std::string RedisClient::noAnswer() const {
  return noAnswerText(settings_.host, settings_.port, settings_.timeouts.connect);
}

void RedisClient::openServer() {
  try {
    auto fresh = std::make_unique<Server>(settings_);
    std::lock_guard guard(serverMutex_);
    server_ = std::move(fresh);
  } catch (const RedisTransportTimeout&) {
    throw DriverError::connectionFailed(noAnswer());
  } catch (const RedisTransportError& error) {
    throw DriverError::connectionFailed("Could not connect to Redis at " + settings_.host + ":" +
                                        std::to_string(settings_.port) + ": " + error.what());
  }
  if (!server_->reader) {
    discardServer();
    throw DriverError::connectionFailed("Could not allocate a Redis connection");
  }

  // Login and database go first on every new server connection; a refusal of either
  // means this connection cannot serve the profile.
  std::vector<RedisCommand> setUp;
  if (settings_.credentials) setUp.push_back({"AUTH", settings_.credentials->username, settings_.credentials->password});
  if (settings_.database != 0) setUp.push_back({"SELECT", std::to_string(settings_.database)});
  if (!setUp.empty()) {
    try {
      send(setUp);
      for (std::size_t i = 0; i < setUp.size(); ++i) {
        RedisReply reply = readReply();
        if (reply.kind == RedisReply::Kind::error) throw DriverError::connectionFailed(reply.text);
      }
    } catch (const DriverError& error) {
      discardServer();
      throw DriverError::connectionFailed(timedOut_ ? noAnswer() : error.message());
    }
  }
  server_->transport.setIOTimeout(kCommandTimeout);
}

void RedisClient::greet() {
  std::lock_guard lock(mutex_);
  if (closed_) throw DriverError::notConnected();
  if (!server_) openServer();
  server_->transport.setIOTimeout(settings_.timeouts.connect);
  try {
    send({{"PING"}});
    RedisReply reply = readReply();
    if (reply.kind == RedisReply::Kind::error) throw DriverError::connectionFailed(reply.text);
  } catch (const DriverError& error) {
    discardServer();
    if (closed_) throw DriverError::notConnected();
    throw DriverError::connectionFailed(timedOut_ ? noAnswer() : error.message());
  }
  server_->transport.setIOTimeout(kCommandTimeout);
}

void RedisClient::send(const std::vector<RedisCommand>& commands) {
  std::string out;
  for (const auto& command : commands) {
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    argv.reserve(command.size());
    lengths.reserve(command.size());
    for (const auto& argument : command) {
      argv.push_back(argument.data());
      lengths.push_back(argument.size());
    }
    char* raw = nullptr;
    const int length = redisFormatCommandArgv(&raw, static_cast<int>(argv.size()), argv.data(), lengths.data());
    std::unique_ptr<char, CommandFreer> encoded(raw);
    // Fails only when out of memory; nothing has been sent, so the connection stays in step.
    if (length < 0 || !encoded) throw DriverError::connectionLost("out of memory");
    out.append(encoded.get(), static_cast<std::size_t>(length));
  }
  timedOut_ = false;
  try {
    server_->transport.write(out);
  } catch (const RedisTransportError& error) {
    timedOut_ = dynamic_cast<const RedisTransportTimeout*>(&error) != nullptr;
    // Part of the commands may have gone out: the next command starts over on a new
    // server connection.
    discardServer();
    throw DriverError::connectionLost(error.what());
  }
}

RedisReply RedisClient::readReply() {
  redisReader* reader = server_->reader.get();
  for (;;) {
    void* raw = nullptr;
    if (redisReaderGetReply(reader, &raw) != REDIS_OK) {
      std::string reason = reader->errstr[0] ? reader->errstr : "Protocol error";
      discardServer();
      throw DriverError::connectionLost(reason);
    }
    if (raw) {
      ReplyHandle reply(static_cast<redisReply*>(raw));
      return copyReply(*reply);
    }
    char buffer[kReadChunk];
    try {
      std::size_t received = server_->transport.read(buffer, sizeof buffer);
      if (redisReaderFeed(reader, buffer, received) != REDIS_OK) throw RedisTransportError("out of memory");
    } catch (const RedisTransportError& error) {
      timedOut_ = dynamic_cast<const RedisTransportTimeout*>(&error) != nullptr;
      // Replies still owed would reach the wrong commands, so this server connection is
      // done; the next command opens a new one.
      discardServer();
      throw DriverError::connectionLost(error.what());
    }
  }
}

std::vector<RedisReply> RedisClient::exchange(const std::vector<RedisCommand>& commands) {
  if (closed_) throw DriverError::notConnected();
  try {
    if (!server_) openServer();
    send(commands);
    std::vector<RedisReply> replies;
    replies.reserve(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) replies.push_back(readReply());
    return replies;
  } catch (const DriverError&) {
    // A failure while the client was being closed is the close, not the server.
    if (closed_) throw DriverError::notConnected();
    throw;
  }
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
  closed_ = true;
  std::unique_lock idle(mutex_, std::try_to_lock);
  if (idle.owns_lock()) return discardServer();
  // A command holds mutex_, perhaps waiting on a server that stopped answering: with
  // its socket shut down it fails at once and drops the server connection itself.
  std::lock_guard guard(serverMutex_);
  if (server_) server_->transport.shutDown();
}

}  // namespace orvel
