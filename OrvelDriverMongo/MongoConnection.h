#pragma once
// One open MongoDB connection over its own MongoWireClient.
//
// Every operation works on one database: the configuration's `database`, or "test"
// when it has none. A CollectionRef naming another database is served from this one.
//
// Threads: every method may be called from any thread; commands meet in the wire client,
// which runs them one exchange at a time, so a write or ping may run between two batches
// of a query. query(), cancelCurrentQuery() and introspector() never wait.
//
// Always owned by a shared_ptr (make() builds one): running query streams keep the
// connection alive until they end.
#include <atomic>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "OrvelDataSourceKit/DataSourceDriver.h"
#include "OrvelDataSourceKit/QueryStreams.h"
#include "OrvelDriverMongo/MongoWireClient.h"

namespace orvel {

class MongoConnection final : public DataSourceConnection, public std::enable_shared_from_this<MongoConnection> {
  struct Passkey {};

 public:
  // Throws the wire client's DataSourceError ("Missing host"); sends nothing.
  static std::shared_ptr<MongoConnection> make(const ConnectionConfig& config,
                                               std::shared_ptr<MongoTransport> transport = nullptr);
  MongoConnection(Passkey, const ConnectionConfig& config, std::shared_ptr<MongoTransport> transport);

  // Primary discovery, then login when the configuration has a user name.
  void open();

  // Without "system." collections.
  std::vector<CollectionRef> listCollections() override;
  // Creates the named collection in this connection's database; `options` are not sent.
  // With an "options" object (as collectionSettings gives it), the collection is made
  // with those creation options.
  void createCollection(const CollectionRef& collection, const OrvelDocument& options) override;
  // {"options": the collection's creation options}, when it has any.
  std::optional<OrvelDocument> collectionSettings(const CollectionRef& collection) override;
  // find, aggregate and listIndexes as cursors: one `items` event per non-empty server
  // batch (at most 1000), then `complete`. A server cursor that will not be read to its
  // end (a find's limit reached, the stream cancelled or ended early) is killed.
  Stream<DataSourceEvent> query(DataSourceQuery query) override;
  DataSourceWriteResult write(const DataSourceChangeSet& change) override;
  // Cancels the latest query; it stops before delivering its next batch.
  void cancelCurrentQuery() override;
  std::shared_ptr<DataSourceIntrospector> introspector() override;
  bool ping() override;
  void close() override;

  std::vector<DataSourceUserInfo> listUsers() override;
  // The role names are roles of this connection's database.
  void createUser(const std::string& username, const std::string& password,
                  const std::vector<std::string>& roles) override;
  void dropUser(const std::string& username) override;

  const std::string& database() const { return database_; }
  const std::shared_ptr<MongoWireClient>& client() const { return client_; }

 private:
  using Continuation = Stream<DataSourceEvent>::Continuation;
  void run(const DataSourceQuery& query, const Continuation& out, std::stop_token cancelled);
  void readCursor(const std::string& collection, MongoWireClient::CursorPage page, std::optional<std::int64_t> limit,
                  const Continuation& out, const std::stop_token& cancelled,
                  std::chrono::steady_clock::time_point start);
  void requireOpen() const;

  const std::shared_ptr<MongoWireClient> client_;
  const std::string database_;
  std::atomic<bool> isClosed_{false};
  QueryStreams queries_;
};

}  // namespace orvel
