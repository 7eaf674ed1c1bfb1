/*
 * Runs MongoDB commands over one transport at a time. connect() walks the seed hosts until a
 * writable primary answers hello, then logs in if a user is set. The command methods build a
 * document and pass it to runCommand(), which sends it, reads the one reply and checks its ok
 * field; they then pick their result out of that reply. stateMutex_ guards the transport pointer,
 * the flag and the counters for short moments, while exchangeMutex_ is held for a whole round
 * trip; the two are not held together, so close() can cut off a running command.
 */
#include "OrvelDriverMongo/MongoWireClient.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <ctime>

#include "OrvelDataSourceKit/DataSourceError.h"
#include "OrvelDriverMongo/MongoOpMsg.h"
#include "OrvelDriverMongo/MongoSocketTransport.h"
#include "OrvelDriverMongo/SCRAM.h"
#include "OrvelPlatform/Crypto.h"

namespace orvel {

namespace {

using Doc = OrvelDocument;

// The user is looked up in the authentication database when one is named, else in the
// database browsed, else in "admin" (as the connection-string rules have it).
std::string authDatabaseOf(const ConnectionConfig& config) {
  for (const auto& name : {config.mongoAuthSource, config.database})
    if (name && !name->empty()) return *name;
  return "admin";
}

Doc str(std::string text) { return Doc::string(std::move(text)); }
Doc integer(std::int64_t value) { return Doc::fromInt(value); }

const Doc* field(const Doc& document, std::string_view key) { return document[key]; }

bool isKind(const Doc* value, Doc::Kind kind) { return value && value->kind() == kind; }

std::string trimmedBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// An optional sign and digits only, within 64 bits.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
  // from_chars takes a minus but no plus, so the plus is removed by hand: "+42" gives 42. Without
  // the second check "+-42" would pass as -42.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The configured host is at index 0, and the list is never empty, as a missing host throws. The
// constructor relies on both when it takes seeds_[0].
std::vector<MongoWireClient::Endpoint> seedsOf(const ConnectionConfig& config) {
  if (!config.host || config.host->empty()) throw DataSourceError::connectionFailed("Missing host");
  std::vector<MongoWireClient::Endpoint> seeds{{*config.host, config.port.value_or(27017)}};
  for (const auto& entry : config.additionalHosts.value_or(std::vector<std::string>{})) {
    auto [host, port] = MongoWireClient::splitHostPort(entry);
    if (host.empty()) continue;
    seeds.push_back({host, port.value_or(27017)});
  }
  return seeds;
}

// Limits instead of narrowing by cast: 4294967297 would wrap to port 1, but becomes 2147483647
// here, which MongoSocketTransport brings down to 65535.
int clampedPort(std::int64_t port) {
  return static_cast<int>(std::clamp<std::int64_t>(port, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The text of a reply payload, repaired where it is not UTF-8.
std::string payloadText(const Doc& payload) {
  const auto& bytes = payload.binaryValue();
  return BSON::repairedUTF8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Doc binaryOf(const std::string& text) { return Doc::binary(Doc::Bytes(text.begin(), text.end())); }

}  // namespace

// A field of another kind than expected stays unset, just as if it were missing; the callers
// decide what unset means.
MongoHelloResponse::MongoHelloResponse(const OrvelDocument& reply) {
  if (auto value = field(reply, "isWritablePrimary"); isKind(value, Doc::Kind::bool_)) isWritablePrimary = value->boolValue();
  if (auto value = field(reply, "primary"); isKind(value, Doc::Kind::string)) primary = value->stringValue();
  if (auto value = field(reply, "setName"); isKind(value, Doc::Kind::string)) setName = value->stringValue();
  // Zero or a negative limit is ignored, since runCommand() would then refuse every reply.
  if (auto value = field(reply, "maxMessageSizeBytes"); isKind(value, Doc::Kind::int_) && value->intValue() > 0)
    maxMessageSizeBytes = value->intValue();
}

MongoWireClient::MongoWireClient(const ConnectionConfig& config, std::shared_ptr<MongoTransport> transport,
                                 TransportFactory transportFactory)
    : seeds_(seedsOf(config)),
      useTLS_(config.tlsMode != TLSMode::disable),
      timeouts_(config.timeouts),
      throughTunnel_(config.throughTunnel),
      replicaSetName_(config.mongoReplicaSet),
      transportFactory_(std::move(transportFactory)),
      authDatabase_(authDatabaseOf(config)),
      username_(config.username),
      password_(config.password) {
  transport_ = transport ? std::move(transport)
                         : std::make_shared<MongoSocketTransport>(seeds_[0].host, clampedPort(seeds_[0].port), useTLS_, timeouts_);
  const std::string random = crypto::randomBytes(3);
  // A random 24-bit start for the ObjectID counter: bytes 1, 2, 3 give 65536 + 512 + 3 = 66051.
  // The casts keep a negative char from filling the upper bits.
  objectIDCounter_ = static_cast<std::uint8_t>(random[0]) << 16 | static_cast<std::uint8_t>(random[1]) << 8 |
                     static_cast<std::uint8_t>(random[2]);
}

// Cuts at the last colon if a valid number follows: "db1:27018" gives host and port, while "db1",
// "db1:" and "db1:abc" come back whole without a port. The number's range is not checked here;
// clampedPort() limits it later.
std::pair<std::string, std::optional<std::int64_t>> MongoWireClient::splitHostPort(std::string_view text) {
  const std::string trimmed = trimmedBlanks(text);
  const auto colon = trimmed.rfind(':');
  if (colon == std::string::npos) return {trimmed, std::nullopt};
  const std::string host = trimmed.substr(0, colon);
  const std::string port = trimmed.substr(colon + 1);
  if (host.empty() || port.empty()) return {trimmed, std::nullopt};
  const auto number = parseDecimal(port);
  if (!number) return {trimmed, std::nullopt};
  return {host, number};
}

bool MongoWireClient::isConnected() const {
  std::lock_guard lock(stateMutex_);
  return isConnected_;
}

std::int64_t MongoWireClient::maxMessageSizeBytes() const {
  std::lock_guard lock(stateMutex_);
  return maxMessageSizeBytes_;
}

std::shared_ptr<MongoTransport> MongoWireClient::makeTransport(const std::string& host, std::int64_t port) const {
  if (transportFactory_) return transportFactory_(host, clampedPort(port), useTLS_);
  return std::make_shared<MongoSocketTransport>(host, clampedPort(port), useTLS_, timeouts_);
}

// Has to be called before sayHello(), since runCommand() takes its transport from transport_; it
// also lets close() reach the connection being tried.
void MongoWireClient::setTransport(std::shared_ptr<MongoTransport> transport) {
  std::lock_guard lock(stateMutex_);
  transport_ = std::move(transport);
}

MongoHelloResponse MongoWireClient::sayHello() {
  return MongoHelloResponse(runCommand(Doc::object({{"hello", integer(1)}}), "admin"));
}

// Does nothing unless a set name is configured. A server without any set name fails just as one
// with another name does, only with its own message. connectToPrimary() calls this outside its try
// blocks, so a mismatch ends the whole search.
void MongoWireClient::checkReplicaSetName(const MongoHelloResponse& reply, const std::string& reportedBy) const {
  if (!replicaSetName_) return;
  if (reply.setName == replicaSetName_) return;
  const std::string start = "Replica set name mismatch: expected \"" + *replicaSetName_ + "\", but " + reportedBy;
  if (reply.setName) throw DataSourceError::connectionFailed(start + " reported setName \"" + *reply.setName + "\"");
  throw DataSourceError::connectionFailed(start + " is not part of any replica set");
}

// Asks the seeds in turn. A seed that is the primary is kept; one that names another host leads to
// one further connection, which must confirm the role itself. Otherwise the reason is recorded and
// the next seed is tried. Only the last reason reaches the final error.
void MongoWireClient::connectToPrimary() {
  std::optional<std::string> lastFailure;
  auto record = [&](const std::exception& error) { lastFailure = error.what(); };
  auto accept = [&](const MongoHelloResponse& reply) {
    std::lock_guard lock(stateMutex_);
    if (reply.maxMessageSizeBytes) maxMessageSizeBytes_ = *reply.maxMessageSizeBytes;
  };

  for (std::size_t i = 0; i < seeds_.size(); ++i) {
    const Endpoint& seed = seeds_[i];
    std::shared_ptr<MongoTransport> transport;
    if (i == 0) {
      std::lock_guard lock(stateMutex_);
      transport = transport_;
    } else {
      transport = makeTransport(seed.host, seed.port);
    }
    try {
      transport->connect();
    } catch (const std::exception& error) {
      record(error);
      continue;
    }
    setTransport(transport);
    std::optional<MongoHelloResponse> reply;
    try {
      reply = sayHello();
    } catch (const std::exception& error) {
      transport->close();
      record(error);
      continue;
    }
    checkReplicaSetName(*reply, seed.text());
    // A seed that does not send the field is taken as writable; a host named by another server
    // must say true outright further down.
    if (reply->isWritablePrimary.value_or(true)) {
      accept(*reply);
      return;
    }
    transport->close();
    if (!reply->primary) {
      record(DataSourceError::connectionFailed(seed.text() + " reported it is not the primary, and named no primary to retry"));
      continue;
    }
    const std::string named = *reply->primary;
    if (throughTunnel_) {
      // A direct connection would leave the tunnel; the tunnel has to lead to the primary.
      record(DataSourceError::connectionFailed(seed.text() + " is not the primary, and the primary it names (" + named +
                                               ") cannot be reached through the SSH tunnel; point the tunnel at the primary"));
      continue;
    }
    auto [host, port] = splitHostPort(named);
    if (host.empty()) {
      record(DataSourceError::connectionFailed("Malformed primary address \"" + named + "\" reported by " + seed.text()));
      continue;
    }
    auto primaryTransport = makeTransport(host, port.value_or(27017));
    try {
      primaryTransport->connect();
    } catch (const std::exception& error) {
      record(error);
      continue;
    }
    setTransport(primaryTransport);
    std::optional<MongoHelloResponse> confirmation;
    try {
      confirmation = sayHello();
    } catch (const std::exception& error) {
      primaryTransport->close();
      record(error);
      continue;
    }
    checkReplicaSetName(*confirmation, named);
    // Only one step is followed from a seed: if this host points to yet another primary, that name
    // is not used and the next seed is tried.
    if (confirmation->isWritablePrimary == true) {
      accept(*confirmation);
      return;
    }
    primaryTransport->close();
    record(DataSourceError::connectionFailed(named + " (reported as primary by " + seed.text() +
                                             ") did not confirm isWritablePrimary"));
  }

  std::string list;
  for (const auto& seed : seeds_) list += (list.empty() ? "" : ", ") + seed.text();
  throw DataSourceError::connectionFailed("Could not find a primary among seed hosts (" + list +
                                          "): " + lastFailure.value_or("unknown error"));
}

// Finds the primary first, since the login has to run on the connection that is kept. Without a
// user name, or with an empty one, no login takes place.
void MongoWireClient::connect() {
  connectToPrimary();
  {
    std::lock_guard lock(stateMutex_);
    isConnected_ = true;
  }
  if (username_ && !username_->empty()) {
    // A refused login is a failed connection, not a failed query: the server's reason stays.
    try {
      authenticateSCRAM(*username_, password_.value_or(""));
    } catch (const DataSourceError& error) {
      if (error.kind() != DataSourceError::Kind::queryFailed) throw;
      throw DataSourceError::connectionFailed(error.message());
    }
  }
  std::shared_ptr<MongoTransport> transport;
  {
    std::lock_guard lock(stateMutex_);
    transport = transport_;
  }
  transport->loginFinished();
}

bool MongoWireClient::ping() {
  if (!isConnected()) return false;
  try {
    runCommand(Doc::object({{"ping", integer(1)}}), "admin");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The pointer is copied under the lock, but the transport is closed outside it. exchangeMutex_ is
// not taken, because a running command holds it until its reply arrives; closing is what makes
// that command end.
void MongoWireClient::close() {
  std::shared_ptr<MongoTransport> transport;
  {
    std::lock_guard lock(stateMutex_);
    isConnected_ = false;
    transport = transport_;
  }
  if (transport) transport->close();
}

// Runs one request and its one reply. Errors split in two: a command that cannot be encoded or
// that the server refuses throws queryFailed and leaves the transport open, while trouble during
// the exchange closes the transport before it throws.
OrvelDocument MongoWireClient::runCommand(const OrvelDocument& command, const std::string& database) {
  if (command.kind() != Doc::Kind::object) throw DataSourceError::queryFailed("Command body must be a document");
  std::int32_t requestID;
  std::shared_ptr<MongoTransport> transport;
  std::int64_t maxSize;
  {
    std::lock_guard lock(stateMutex_);
    // Wraps after 2^31 - 1 commands instead of overflowing; ids only need to differ nearby.
    requestIDCounter_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(requestIDCounter_) + 1u);
    requestID = requestIDCounter_;
    transport = transport_;
    maxSize = maxMessageSizeBytes_;
  }
  Doc::Object body = command.objectValue();
  // Added at the end, because the server takes the first field as the command's name.
  body.emplace_back("$db", str(database));
  BSON::Bytes request;
  try {
    // Encoded before exchangeMutex_ is taken: at this point nothing has been sent, so a failure
    // does not harm the connection.
    request = MongoOpMsg::encodeRequest(requestID, Doc::object(std::move(body)));
  } catch (const std::exception& error) {
    throw DataSourceError::queryFailed(error.what());
  }

  OrvelDocument reply;
  {
    // Held from the send to the last byte of the reply. Replies are matched to requests by order
    // alone, so two threads must not interleave here.
    std::lock_guard exchange(exchangeMutex_);
    try {
      transport->send(request);
      const BSON::Bytes headerBytes = transport->receive(MongoOpMsg::headerLength);
      const auto header = MongoOpMsg::decodeHeader(headerBytes);
      // The length includes the 16 header bytes, so a message of 100 bytes leaves 84 to read. With
      // a value below 16 the unsigned subtraction further down would wrap to a huge count.
      if (header.messageLength < static_cast<std::int32_t>(MongoOpMsg::headerLength))
        throw DataSourceError::connectionLost("Malformed message length");
      // Checked before the rest is read, because MongoSocketTransport allocates the whole count up
      // front.
      if (header.messageLength > maxSize)
        throw DataSourceError::connectionLost("Reply of " + std::to_string(header.messageLength) +
                                              " bytes exceeds the server's maxMessageSizeBytes of " +
                                              std::to_string(maxSize));
      BSON::Bytes message = headerBytes;
      const BSON::Bytes rest = transport->receive(static_cast<std::size_t>(header.messageLength) - MongoOpMsg::headerLength);
      message.insert(message.end(), rest.begin(), rest.end());
      reply = MongoOpMsg::decodeReply(message);
    } catch (const DataSourceError&) {
      // The stream may stand in the middle of a reply, and the next command would read leftover
      // bytes as a header; the transport is therefore given up.
      transport->close();
      throw;
    } catch (const std::exception& error) {
      transport->close();
      throw DataSourceError::connectionLost(error.what());
    }
  }
  // Outside the exchange block: the reply has been read completely, so an error from the server
  // does not close the transport.
  checkOK(reply);
  return reply;
}

// Servers send ok as an integer or as a double, so 1 and 1.0 both pass. If it is missing, zero or
// of another kind, this throws with the server's errmsg if there is one.
void MongoWireClient::checkOK(const OrvelDocument& reply) {
  const Doc* ok = reply["ok"];
  if (isKind(ok, Doc::Kind::int_) && ok->intValue() == 1) return;
  if (isKind(ok, Doc::Kind::double_) && ok->doubleValue() == 1.0) return;
  const Doc* message = reply["errmsg"];
  throw DataSourceError::queryFailed(isKind(message, Doc::Kind::string) ? message->stringValue() : "Command failed");
}

// A write can fail even though ok is 1, because errors of single statements are listed in the
// reply; insert, update and deleteDocuments therefore call this after runCommand().
void MongoWireClient::checkWriteReply(const OrvelDocument& reply) {
  auto messageOf = [](const Doc* error) -> std::string {
    const Doc* message = error ? (*error)["errmsg"] : nullptr;
    return isKind(message, Doc::Kind::string) ? message->stringValue() : "Write failed";
  };
  if (const Doc* errors = reply["writeErrors"]; isKind(errors, Doc::Kind::array) && !errors->arrayValue().empty())
    throw DataSourceError::queryFailed(messageOf(&errors->arrayValue().front()));
  // Here the write itself may have taken effect; what failed is the acknowledgement asked for.
  if (const Doc* concern = reply["writeConcernError"]; isKind(concern, Doc::Kind::object))
    throw DataSourceError::queryFailed("Write concern failed: " + messageOf(concern));
}

// find, aggregate and listIndexes answer with firstBatch, getMore with nextBatch; either becomes
// the page's documents. If neither is there the page is empty, but a reply without a cursor
// throws.
MongoWireClient::CursorPage MongoWireClient::cursorPage(const OrvelDocument& reply) {
  const Doc* cursor = reply["cursor"];
  if (!isKind(cursor, Doc::Kind::object)) throw DataSourceError::queryFailed("Reply had no cursor field");
  CursorPage page;
  if (const Doc* first = (*cursor)["firstBatch"]; isKind(first, Doc::Kind::array))
    page.documents = first->arrayValue();
  else if (const Doc* next = (*cursor)["nextBatch"]; isKind(next, Doc::Kind::array))
    page.documents = next->arrayValue();
  // An id of 0 means the server has no more documents; another value is what getMore() and
  // killCursors() take.
  if (const Doc* id = (*cursor)["id"]; isKind(id, Doc::Kind::int_)) page.cursorID = id->intValue();
  return page;
}

// Joins key and direction of the indexed fields in order: {"age": 1, "city": -1} gives
// age_1_city_-1, and a text index on body gives body_text.
std::string MongoWireClient::defaultIndexName(const OrvelDocument& keys) {
  if (keys.kind() != Doc::Kind::object) return "index";
  std::string name;
  bool first = true;
  for (const auto& [key, value] : keys.objectValue()) {
    std::string rendered = "1";
    switch (value.kind()) {
      case Doc::Kind::string: rendered = value.stringValue(); break;
      case Doc::Kind::int_: rendered = std::to_string(value.intValue()); break;
      case Doc::Kind::double_: {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.doubleValue());
        rendered.assign(buffer, result.ptr);
        // to_chars writes 1.0 as "1"; adding .0 keeps a double apart from an integer. The letters
        // looked for belong to forms such as 1e+20, nan and inf, which stay as they are.
        if (rendered.find_first_of(".eni") == std::string::npos) rendered += ".0";
        break;
      }
      default: break;
    }
    name += (first ? "" : "_") + key + "_" + rendered;
    first = false;
  }
  return name;
}

// Puts together 12 bytes: 4 of time, 5 random, 3 of counter, which make 24 hex digits. The counter
// helps to keep ids apart that are made within the same second.
std::string MongoWireClient::generateObjectIDHex() {
  std::uint32_t counter;
  {
    std::lock_guard lock(stateMutex_);
    // Stays within three bytes: 16777215 is followed by 0.
    objectIDCounter_ = (objectIDCounter_ + 1) % (1u << 24);
    counter = objectIDCounter_;
  }
  const auto seconds = static_cast<std::uint32_t>(std::time(nullptr));
  std::string bytes;
  // Highest byte first, so ids sort by the second they were made in.
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(seconds >> shift));
  bytes += crypto::randomBytes(5);
  for (int shift = 16; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(counter >> shift));
  return crypto::hexLower(bytes);
}

std::vector<OrvelDocument> MongoWireClient::collectionEntries(const std::string& database,
                                                              const std::optional<std::string>& named) {
  Doc::Object command{{"listCollections", integer(1)}};
  if (named) command.emplace_back("filter", Doc::object({{"name", str(*named)}}));
  const Doc reply = runCommand(Doc::object(std::move(command)), database);
  const Doc* cursor = reply["cursor"];
  const Doc* batch = isKind(cursor, Doc::Kind::object) ? (*cursor)["firstBatch"] : nullptr;
  return isKind(batch, Doc::Kind::array) ? batch->arrayValue() : std::vector<OrvelDocument>{};
}

std::vector<CollectionRef> MongoWireClient::listCollections(const std::string& database) {
  std::vector<CollectionRef> refs;
  for (const auto& entry : collectionEntries(database, std::nullopt)) {
    if (const Doc* name = entry["name"]; isKind(name, Doc::Kind::string)) refs.push_back({database, name->stringValue()});
  }
  return refs;
}

// nullopt stands for three cases: no such collection, no options, or an empty options document.
std::optional<OrvelDocument> MongoWireClient::collectionOptions(const std::string& database,
                                                                const std::string& collection) {
  for (const auto& entry : collectionEntries(database, collection)) {
    const Doc* name = entry["name"];
    const Doc* options = entry["options"];
    if (isKind(name, Doc::Kind::string) && name->stringValue() == collection && isKind(options, Doc::Kind::object) &&
        !options->objectValue().empty())
      return *options;
  }
  return std::nullopt;
}

void MongoWireClient::createCollection(const std::string& database, const std::string& collection,
                                       const std::optional<OrvelDocument>& options) {
  // The command name has to be the first field. An option also called create is dropped, so it
  // cannot appear twice: {capped: true, size: 1024} for logs gives {create: "logs", capped: true,
  // size: 1024}.
  Doc::Object command{{"create", str(collection)}};
  if (options && options->kind() == Doc::Kind::object)
    for (const auto& [key, value] : options->objectValue())
      if (key != "create") command.emplace_back(key, value);
  runCommand(Doc::object(std::move(command)), database);
}

MongoWireClient::CursorPage MongoWireClient::listIndexes(const std::string& database, const std::string& collection,
                                                         std::int64_t batchSize) {
  return cursorPage(runCommand(
      Doc::object({{"listIndexes", str(collection)}, {"cursor", Doc::object({{"batchSize", integer(batchSize)}})}}),
      database));
}

// Makes the _id on this side when the document has none, because the insert reply does not report
// ids and the caller gets it back in the result. An _id already there is kept. A document that is
// not an object counts as one without fields.
MongoWireClient::InsertResult MongoWireClient::insert(const std::string& database, const std::string& collection,
                                                      const OrvelDocument& document) {
  Doc::Object fields = document.kind() == Doc::Kind::object ? document.objectValue() : Doc::Object{};
  Doc insertedID;
  if (const Doc* id = document["_id"]) {
    insertedID = *id;
  } else {
    insertedID = Doc::objectID(generateObjectIDHex());
    fields.emplace_back("_id", insertedID);
  }
  const Doc reply = runCommand(
      Doc::object({{"insert", str(collection)}, {"documents", Doc::array({Doc::object(std::move(fields))})}}), database);
  checkWriteReply(reply);
  const Doc* n = reply["n"];
  return {isKind(n, Doc::Kind::int_) ? n->intValue() : 0, insertedID};
}

void MongoWireClient::drop(const std::string& database, const std::string& collection) {
  runCommand(Doc::object({{"drop", str(collection)}}), database);
}

void MongoWireClient::createIndex(const std::string& database, const std::string& collection, const OrvelDocument& keys,
                                  const std::optional<OrvelDocument>& options) {
  const bool hasOptions = options && options->kind() == Doc::Kind::object;
  const Doc* givenName = hasOptions ? (*options)["name"] : nullptr;
  // The server requires a name for each index, so one is derived if none is given as a string.
  // Keys {"age": -1} with {unique: true} give {key: {age: -1}, name: "age_-1", unique: true}.
  Doc::Object spec{{"key", keys},
                   {"name", str(isKind(givenName, Doc::Kind::string) ? givenName->stringValue() : defaultIndexName(keys))}};
  if (hasOptions) {
    for (const auto& [key, value] : options->objectValue())
      if (key != "name") spec.emplace_back(key, value);
  }
  runCommand(Doc::object({{"createIndexes", str(collection)}, {"indexes", Doc::array({Doc::object(std::move(spec))})}}),
             database);
}

void MongoWireClient::dropIndex(const std::string& database, const std::string& collection, const std::string& indexName) {
  runCommand(Doc::object({{"dropIndexes", str(collection)}, {"index", str(indexName)}}), database);
}

// The server accepts this command only on admin and wants both names with their database: renaming
// old to new in shop sends shop.old and shop.new. With dropTarget false an existing target makes
// it fail.
void MongoWireClient::renameCollection(const std::string& database, const std::string& collection,
                                       const std::string& newName, bool dropTarget) {
  runCommand(Doc::object({{"renameCollection", str(database + "." + collection)},
                          {"to", str(database + "." + newName)},
                          {"dropTarget", Doc::fromBool(dropTarget)}}),
             "admin");
}

// A value of 1 asks for all users of the database. Users without a string name are skipped, and of
// each role only its name is kept, not the database it belongs to.
std::vector<DataSourceUserInfo> MongoWireClient::usersInfo(const std::string& database) {
  const Doc reply = runCommand(Doc::object({{"usersInfo", integer(1)}}), database);
  std::vector<DataSourceUserInfo> users;
  const Doc* list = reply["users"];
  if (!isKind(list, Doc::Kind::array)) return users;
  for (const auto& entry : list->arrayValue()) {
    const Doc* user = entry["user"];
    if (!isKind(user, Doc::Kind::string)) continue;
    DataSourceUserInfo info{user->stringValue(), {}};
    if (const Doc* roles = entry["roles"]; isKind(roles, Doc::Kind::array)) {
      for (const auto& role : roles->arrayValue())
        if (const Doc* name = role["role"]; isKind(name, Doc::Kind::string)) info.roles.push_back(name->stringValue());
    }
    users.push_back(std::move(info));
  }
  return users;
}

void MongoWireClient::createUser(const std::string& database, const std::string& username, const std::string& password,
                                 const std::vector<std::string>& roles) {
  Doc::Array roleNames;
  for (const auto& role : roles) roleNames.push_back(str(role));
  runCommand(Doc::object({{"createUser", str(username)}, {"pwd", str(password)}, {"roles", Doc::array(std::move(roleNames))}}),
             database);
}

void MongoWireClient::dropUser(const std::string& database, const std::string& username) {
  runCommand(Doc::object({{"dropUser", str(username)}}), database);
}

// Options that are not set are left out, so the server's defaults apply. batchSize sizes a page,
// limit caps the whole result: limit 250 with batches of 100 gives pages of 100, 100 and 50, the
// later ones through getMore().
MongoWireClient::CursorPage MongoWireClient::find(const std::string& database, const std::string& collection,
                                                  const OrvelDocument& filter, const std::optional<OrvelDocument>& projection,
                                                  const std::optional<OrvelDocument>& sort,
                                                  std::optional<std::int64_t> limit, std::int64_t batchSize) {
  Doc::Object command{{"find", str(collection)}, {"filter", filter}, {"batchSize", integer(batchSize)}};
  if (projection) command.emplace_back("projection", *projection);
  if (sort) command.emplace_back("sort", *sort);
  if (limit) command.emplace_back("limit", integer(*limit));
  return cursorPage(runCommand(Doc::object(std::move(command)), database));
}

// Here batchSize sits inside cursor, a field the server requires for aggregate; find and getMore
// carry it at the top level.
MongoWireClient::CursorPage MongoWireClient::aggregate(const std::string& database, const std::string& collection,
                                                       const std::vector<OrvelDocument>& pipeline, std::int64_t batchSize) {
  return cursorPage(runCommand(Doc::object({{"aggregate", str(collection)},
                                            {"pipeline", Doc::array(pipeline)},
                                            {"cursor", Doc::object({{"batchSize", integer(batchSize)}})}}),
                               database));
}

// cursorID comes from an earlier page of the same database and collection; the server refuses a
// mismatch.
MongoWireClient::CursorPage MongoWireClient::getMore(const std::string& database, const std::string& collection,
                                                     std::int64_t cursorID, std::int64_t batchSize) {
  return cursorPage(runCommand(
      Doc::object({{"getMore", integer(cursorID)}, {"collection", str(collection)}, {"batchSize", integer(batchSize)}}),
      database));
}

void MongoWireClient::killCursors(const std::string& database, const std::string& collection,
                                  const std::vector<std::int64_t>& cursorIDs) {
  Doc::Array ids;
  for (auto id : cursorIDs) ids.push_back(integer(id));
  runCommand(Doc::object({{"killCursors", str(collection)}, {"cursors", Doc::array(std::move(ids))}}), database);
}

// Returns how many documents matched, which can be more than were changed, since a matched
// document may already have the new values.
std::int64_t MongoWireClient::update(const std::string& database, const std::string& collection,
                                     const OrvelDocument& filter, const OrvelDocument& update, bool multi) {
  const Doc statement = Doc::object({{"q", filter}, {"u", update}, {"multi", Doc::fromBool(multi)}});
  const Doc reply = runCommand(Doc::object({{"update", str(collection)}, {"updates", Doc::array({statement})}}), database);
  checkWriteReply(reply);
  const Doc* n = reply["n"];
  return isKind(n, Doc::Kind::int_) ? n->intValue() : 0;
}

std::int64_t MongoWireClient::deleteDocuments(const std::string& database, const std::string& collection,
                                              const OrvelDocument& filter, bool multi) {
  // The protocol has no multi flag for deletes: limit 0 removes every match, 1 only the first.
  const Doc statement = Doc::object({{"q", filter}, {"limit", integer(multi ? 0 : 1)}});
  const Doc reply = runCommand(Doc::object({{"delete", str(collection)}, {"deletes", Doc::array({statement})}}), database);
  checkWriteReply(reply);
  const Doc* n = reply["n"];
  return isKind(n, Doc::Kind::int_) ? n->intValue() : 0;
}

// Logs in with SCRAM-SHA-256. The first message carries the user and a fresh nonce, the server
// answers with its parameters, and the second message carries the proof. The server then has to
// prove itself by its signature, and last the conversation must reach done: true.
void MongoWireClient::authenticateSCRAM(const std::string& username, const std::string& password) {
  const SCRAM::ClientFirst first = SCRAM::clientFirst(username, SCRAM::makeClientNonce());
  const Doc start = runCommand(Doc::object({{"saslStart", integer(1)},
                                            {"mechanism", str("SCRAM-SHA-256")},
                                            {"payload", binaryOf(SCRAM::clientFirstMessage(first))}}),
                               authDatabase_);
  // These point into start, which has to outlive the continuation lambda below, as each round
  // sends the same conversationId.
  const Doc* conversationID = start["conversationId"];
  const Doc* startPayload = start["payload"];
  if (!isKind(conversationID, Doc::Kind::int_) || !isKind(startPayload, Doc::Kind::binary))
    throw DataSourceError::connectionFailed("Malformed saslStart reply");
  const SCRAM::ServerFirst serverFirst = SCRAM::parseServerFirst(payloadText(*startPayload));
  // A low count makes the password cheap to guess from what a server or listener saw;
  // SCRAM-SHA-256 asks for at least 4096.
  if (serverFirst.iterations < SCRAM::minimumIterations)
    throw DataSourceError::connectionFailed("SCRAM iteration count " + std::to_string(serverFirst.iterations) +
                                            " is below the minimum of " + std::to_string(SCRAM::minimumIterations));
  const SCRAM::ClientFinal final = SCRAM::clientFinal(password, first, serverFirst);

  auto continuation = [&](const std::string& payload) {
    return runCommand(Doc::object({{"saslContinue", integer(1)},
                                   {"conversationId", *conversationID},
                                   {"payload", binaryOf(payload)}}),
                      authDatabase_);
  };
  Doc reply = continuation(final.message);
  const Doc* finalPayload = reply["payload"];
  if (!isKind(finalPayload, Doc::Kind::binary)) throw DataSourceError::connectionFailed("Malformed saslContinue reply");
  const auto fields = SCRAM::parseFields(payloadText(*finalPayload));
  const auto v = fields.find("v");
  const auto signature = v == fields.end() ? std::nullopt : crypto::base64Decode(v->second);
  if (!signature) throw SCRAM::SCRAMError::malformedServerMessage("missing/invalid v=");
  // Only a server that holds the keys for this password can produce this value, so it is checked
  // before done is looked at.
  if (*signature != final.serverSignature) throw SCRAM::SCRAMError::serverSignatureMismatch();

  // done is checked first, so a server that finishes with its signature gets no further message.
  // Otherwise up to two empty payloads are sent: false, false, true succeeds after two, and a
  // third false throws. A missing done throws at once.
  for (int emptyContinuations = 0;; ++emptyContinuations) {
    const Doc* done = reply["done"];
    if (isKind(done, Doc::Kind::bool_) && done->boolValue()) return;
    if (!isKind(done, Doc::Kind::bool_) || emptyContinuations == 2)
      throw DataSourceError::connectionFailed("SCRAM conversation did not reach done:true");
    reply = continuation("");
  }
}

}  // namespace orvel
