#pragma once
// The program's own MongoDB client: one per open MongoDB connection.
//
// It finds the writable primary among the configured hosts with `hello`, logs in with
// SCRAM-SHA-256 when the configuration has a user name, and then sends every command to
// that one server as OP_MSG with BSON documents. There is no monitoring, re-discovery or
// reconnection: when the connection breaks, commands fail; opening again builds a new
// client.
//
// Threads: every method may be called from any thread. Command exchanges are serialised
// (a request is written and its whole reply read before the next request goes out,
// since replies are matched by order alone); close() does not wait for a running
// exchange, which then fails as a lost connection. A reply that cannot be read whole and
// intact leaves the byte stream out of step, so the transport is closed after it.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrvelDataSourceKit/DataSourceModel.h"
#include "OrvelDataSourceKit/OrvelDocument.h"
#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelDriverMongo/MongoTransport.h"

namespace orvel {

// The fields of a `hello` reply that discovery reads; each is kept only when it has the
// expected kind.
struct MongoHelloResponse {
  std::optional<bool> isWritablePrimary;
  std::optional<std::string> primary;
  std::optional<std::string> setName;
  std::optional<std::int64_t> maxMessageSizeBytes;  // an integer above 0

  explicit MongoHelloResponse(const OrvelDocument& reply);
};

class MongoWireClient {
 public:
  // One batch of a server cursor; a cursorID of 0 means the cursor is exhausted.
  struct CursorPage {
    std::vector<OrvelDocument> documents;
    std::int64_t cursorID = 0;
  };
  struct InsertResult {
    std::int64_t insertedCount = 0;
    OrvelDocument insertedID;
  };
  struct Endpoint {
    std::string host;
    std::int64_t port = 27017;
    std::string text() const { return host + ":" + std::to_string(port); }
  };
  using TransportFactory = std::function<std::shared_ptr<MongoTransport>(const std::string& host, int port, bool useTLS)>;

  // The reply size limit until a server has told its own (MongoDB's documented default).
  static constexpr std::int64_t defaultMaxMessageSizeBytes = 48'000'000;

  // Throws DataSourceError::connectionFailed("Missing host") without a host. `transport`
  // serves the first seed; `transportFactory` makes the transports of every later
  // endpoint (a MongoSocketTransport each when absent). Opens nothing.
  explicit MongoWireClient(const ConnectionConfig& config, std::shared_ptr<MongoTransport> transport = nullptr,
                           TransportFactory transportFactory = nullptr);
  MongoWireClient(const MongoWireClient&) = delete;
  MongoWireClient& operator=(const MongoWireClient&) = delete;

  // Discovery of the writable primary, then SCRAM-SHA-256 when a user name is set.
  // Call once; throws DataSourceError or the SCRAM error of the login.
  void connect();
  // False before connect(), after close() and on any failure of {ping: 1}; sends nothing
  // when not connected.
  bool ping();
  // Marks the client not connected for good and closes the transport; sends nothing.
  void close();

  // Sends `command` (an object) with "$db" appended and returns the reply once its "ok"
  // is 1. Throws DataSourceError: queryFailed for a refusal ("errmsg" or "Command
  // failed") or a command that cannot be encoded, connectionLost for transport, framing
  // and decoding failures.
  OrvelDocument runCommand(const OrvelDocument& command, const std::string& database);

  std::vector<CollectionRef> listCollections(const std::string& database);
  // The collection's creation options as listCollections gives them (a validator, a cap,
  // a view's source and pipeline); none when it has none or is not there.
  std::optional<OrvelDocument> collectionOptions(const std::string& database, const std::string& collection);
  // With `options`, their fields go into the create command beside the name.
  void createCollection(const std::string& database, const std::string& collection,
                        const std::optional<OrvelDocument>& options = std::nullopt);
  CursorPage listIndexes(const std::string& database, const std::string& collection, std::int64_t batchSize);
  // Adds an "_id" (a new ObjectId, as the last field) when the document has none.
  InsertResult insert(const std::string& database, const std::string& collection, const OrvelDocument& document);
  void drop(const std::string& database, const std::string& collection);
  void createIndex(const std::string& database, const std::string& collection, const OrvelDocument& keys,
                   const std::optional<OrvelDocument>& options);
  void dropIndex(const std::string& database, const std::string& collection, const std::string& indexName);
  // Within one database; sent to "admin".
  void renameCollection(const std::string& database, const std::string& collection, const std::string& newName,
                        bool dropTarget = false);
  std::vector<DataSourceUserInfo> usersInfo(const std::string& database);
  void createUser(const std::string& database, const std::string& username, const std::string& password,
                  const std::vector<std::string>& roles);
  void dropUser(const std::string& database, const std::string& username);

  CursorPage find(const std::string& database, const std::string& collection, const OrvelDocument& filter,
                  const std::optional<OrvelDocument>& projection, const std::optional<OrvelDocument>& sort,
                  std::optional<std::int64_t> limit, std::int64_t batchSize);
  CursorPage aggregate(const std::string& database, const std::string& collection,
                       const std::vector<OrvelDocument>& pipeline, std::int64_t batchSize);
  CursorPage getMore(const std::string& database, const std::string& collection, std::int64_t cursorID,
                     std::int64_t batchSize);
  // Releases server cursors that will not be read to their end.
  void killCursors(const std::string& database, const std::string& collection, const std::vector<std::int64_t>& cursorIDs);
  // The reply's "n" (documents matched), 0 when it is missing or not an integer.
  std::int64_t update(const std::string& database, const std::string& collection, const OrvelDocument& filter,
                      const OrvelDocument& update, bool multi);
  // The wire command "delete"; the reply's "n" (documents deleted).
  std::int64_t deleteDocuments(const std::string& database, const std::string& collection, const OrvelDocument& filter,
                               bool multi);

  // 24 lower-case hexadecimal digits: seconds since 1970, five random bytes, counter.
  std::string generateObjectIDHex();

  const std::vector<Endpoint>& seeds() const { return seeds_; }
  bool useTLS() const { return useTLS_; }
  const std::string& authDatabase() const { return authDatabase_; }
  bool isConnected() const;
  // The reply size limit in force: the primary's maxMessageSizeBytes, or the default.
  std::int64_t maxMessageSizeBytes() const;

  // Pure helpers of the command set.
  static std::pair<std::string, std::optional<std::int64_t>> splitHostPort(std::string_view text);
  static void checkOK(const OrvelDocument& reply);
  // A write's reply is ok even when its writes failed: those failures are in writeErrors
  // and writeConcernError, and fail the call with the server's message.
  static void checkWriteReply(const OrvelDocument& reply);
  static CursorPage cursorPage(const OrvelDocument& reply);
  static std::string defaultIndexName(const OrvelDocument& keys);

 private:
  // The entries listCollections gives (of the one collection `named`, when given).
  std::vector<OrvelDocument> collectionEntries(const std::string& database, const std::optional<std::string>& named);
  void connectToPrimary();
  void checkReplicaSetName(const MongoHelloResponse& reply, const std::string& reportedBy) const;
  void authenticateSCRAM(const std::string& username, const std::string& password);
  std::shared_ptr<MongoTransport> makeTransport(const std::string& host, std::int64_t port) const;
  void setTransport(std::shared_ptr<MongoTransport> transport);
  MongoHelloResponse sayHello();

  const std::vector<Endpoint> seeds_;
  const bool useTLS_;
  const NetworkTimeouts timeouts_;
  const bool throughTunnel_;
  const std::optional<std::string> replicaSetName_;
  const TransportFactory transportFactory_;
  const std::string authDatabase_;
  const std::optional<std::string> username_;
  const std::optional<std::string> password_;

  mutable std::mutex stateMutex_;  // the fields below
  std::shared_ptr<MongoTransport> transport_;
  std::int32_t requestIDCounter_ = 0;
  bool isConnected_ = false;
  std::uint32_t objectIDCounter_ = 0;
  std::int64_t maxMessageSizeBytes_ = defaultMaxMessageSizeBytes;

  std::mutex exchangeMutex_;  // held from writing a request to reading its whole reply
};

}  // namespace orvel
