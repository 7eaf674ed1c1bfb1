#pragma once
// One open Elasticsearch service as a search-kind data source: searches and
// point-in-time pages as result streams, document writes, indices as collections.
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
#include "OrvelDriverElasticsearch/ElasticsearchHTTPClient.h"

namespace orvel {

class ElasticsearchConnection final : public DataSourceConnection,
                                      public std::enable_shared_from_this<ElasticsearchConnection> {
  struct Passkey {};

 public:
  // Throws the client's connectionFailed ("Missing host", "Invalid host/port"); sends nothing.
  static std::shared_ptr<ElasticsearchConnection> make(const ConnectionConfig& config,
                                                       std::shared_ptr<HTTPSession> session);
  ElasticsearchConnection(Passkey, const ConnectionConfig& config, std::shared_ptr<HTTPSession> session);

  std::vector<CollectionRef> listCollections() override;
  // An index with the server's default settings, or with the options' "mappings" and
  // "analysis" (as collectionSettings gives them); the database is not used.
  void createCollection(const CollectionRef& collection, const OrvelDocument& options) override;
  // {"mappings": the index's mappings, "analysis": its analysis settings}, each when
  // the index has it; none when it has neither.
  std::optional<OrvelDocument> collectionSettings(const CollectionRef& collection) override;
  // esSearch: the hits in `items` slices of 500, then `complete`. esScroll: one page of
  // at most 500 documents as one `items` event, then `complete` carrying the token of
  // the next page (none after the last).
  Stream<DataSourceEvent> query(DataSourceQuery query) override;
  // A delete whose id is empty (null, "", {}) empties the whole index.
  DataSourceWriteResult write(const DataSourceChangeSet& change) override;
  // Cancels the latest query and its request in flight; writes are never cancelled.
  void cancelCurrentQuery() override;
  std::shared_ptr<DataSourceIntrospector> introspector() override;
  bool ping() override;
  // Marks the connection closed; sends and cancels nothing.
  void close() override;

  const ElasticsearchHTTPClient& client() const { return client_; }

 private:
  using Continuation = Stream<DataSourceEvent>::Continuation;
  void run(const DataSourceQuery& query, const Continuation& out, std::stop_token stop);
  void runScroll(const DataSourceQuery::EsScroll& scroll, const Continuation& out, std::stop_token stop);
  DataSourceWriteResult insert(const std::string& index, const OrvelDocument& document);
  DataSourceWriteResult update(const std::string& index, const OrvelDocument& id, const OrvelDocument& patch);
  DataSourceWriteResult remove(const std::string& index, const OrvelDocument& id);
  void requireOpen() const;

  const ElasticsearchHTTPClient client_;
  std::atomic<bool> isClosed_{false};
  QueryStreams queries_;
};

}  // namespace orvel
