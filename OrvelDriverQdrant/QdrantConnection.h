#pragma once
// One open Qdrant service as a vector-kind data source: vector searches and scroll
// pages as result streams, point inserts, updates and deletes by id, collections.
//
// Threads: every method may be called from any thread. Requests of one connection may
// overlap on the service; query(), cancelCurrentQuery(), introspector() and id() never
// wait. Always owned by a shared_ptr (make() builds one): running query streams keep
// the connection alive until they end.
#include <atomic>
#include <memory>
#include <stop_token>

#include "OrvelDataSourceKit/DataSourceDriver.h"
#include "OrvelDataSourceKit/QueryStreams.h"
#include "OrvelDriverQdrant/QdrantHTTPClient.h"

namespace orvel {

class QdrantConnection final : public DataSourceConnection, public std::enable_shared_from_this<QdrantConnection> {
  struct Passkey {};

 public:
  // Throws the client's connectionFailed ("Missing host", "Invalid host/port"); sends nothing.
  static std::shared_ptr<QdrantConnection> make(const ConnectionConfig& config, std::shared_ptr<HTTPSession> session);
  QdrantConnection(Passkey, const ConnectionConfig& config, std::shared_ptr<HTTPSession> session);

  std::vector<CollectionRef> listCollections() override;
  // `options` needs a positive integer "vectorSize"; "distance" defaults to "Cosine".
  void createCollection(const CollectionRef& collection, const OrvelDocument& options) override;
  // qdrantSearch: the scored points in `items` slices of 1000, then `complete`.
  // qdrantScroll: one page of at most 1000 points with their vectors as one `items`
  // event, then `complete` carrying the token of the next page (none after the last).
  Stream<DataSourceEvent> query(DataSourceQuery query) override;
  // Points by id; a delete whose id is empty (null, "", {}) empties the collection.
  DataSourceWriteResult write(const DataSourceChangeSet& change) override;
  // Cancels the latest query and its request in flight; writes are never cancelled.
  void cancelCurrentQuery() override;
  std::shared_ptr<DataSourceIntrospector> introspector() override;
  bool ping() override;
  // Marks the connection closed; sends and cancels nothing.
  void close() override;

  const QdrantHTTPClient& client() const { return client_; }
  // A point id as it goes into a request: `int` as a number, `string` and `objectID` as
  // text, anything else as its JSON.
  static QdrantJSON pointID(const OrvelDocument& id);

 private:
  using Continuation = Stream<DataSourceEvent>::Continuation;
  void run(const DataSourceQuery& query, const Continuation& out, std::stop_token stop);
  void runScroll(const DataSourceQuery::QdrantScroll& scroll, const Continuation& out, std::stop_token stop);
  DataSourceWriteResult insert(const std::string& collection, const OrvelDocument& document);
  DataSourceWriteResult update(const std::string& collection, const OrvelDocument& id, const OrvelDocument& patch);
  DataSourceWriteResult remove(const std::string& collection, const OrvelDocument& id);
  void requireOpen() const;

  const QdrantHTTPClient client_;
  std::atomic<bool> isClosed_{false};
  QueryStreams queries_;
};

}  // namespace orvel
