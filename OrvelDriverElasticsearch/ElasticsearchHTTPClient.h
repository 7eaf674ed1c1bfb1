#pragma once
// The Elasticsearch REST API: every operation is one request whose reply must be a JSON
// object. The client is an immutable value; copies share one HTTP session and one
// Authorization header. Nothing is retried.
//
// Every operation but ping() and closePIT() throws DataSourceError; a triggered stop
// token ends the request in flight with DataSourceError::cancelled.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "OrvelDataSourceKit/DataSourceError.h"
#include "OrvelDataSourceKit/DataSourceModel.h"
#include "OrvelDataSourceKit/JSONHTTPClient.h"
#include "OrvelDriverElasticsearch/ElasticsearchWire.h"
#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelPlatform/HTTPSession.h"

namespace orvel {

// One point-in-time page: the raw hits in reply order, and the token of the next page
// (none on the last one).
struct ElasticsearchScrollPage {
  std::vector<ElasticsearchJSON> hits;
  std::optional<std::string> nextPageToken;
};

class ElasticsearchHTTPClient {
 public:
  struct Header {
    std::string name;
    std::string value;
  };
  using Query = JSONHTTPClient::Query;

  // Reads host, port, TLS mode, user name, password and API key; sends nothing. Throws
  // connectionFailed "Missing host" or "Invalid host/port".
  ElasticsearchHTTPClient(const ConnectionConfig& config, std::shared_ptr<HTTPSession> session);

  // Index names as collections without a database, in the reply's order.
  std::vector<CollectionRef> listIndices(std::stop_token stop = {}) const;
  // With `definition` ({"settings": …, "mappings": …}), the index is made with those
  // settings and field mappings rather than the ones the server would choose and infer.
  void createIndex(const std::string& name, const std::optional<ElasticsearchJSON>& definition = std::nullopt,
                   std::stop_token stop = {}) const;
  void dropIndex(const std::string& name, std::stop_token stop = {}) const;
  // The raw hits of one search.
  std::vector<ElasticsearchJSON> search(const std::string& index, const OrvelDocument& query, std::int64_t from,
                                        std::int64_t size, std::stop_token stop = {}) const;
  // One page of a point-in-time search sorted by "_doc". Without a readable token a new
  // point in time is opened on `index`; with one, the token's point in time continues
  // and `index` is not used. The point in time is closed on the last page.
  ElasticsearchScrollPage scroll(const std::string& index, const OrvelDocument& query,
                                 const std::optional<std::string>& pageToken, std::int64_t size,
                                 std::stop_token stop = {}) const;
  // The number of documents deleted.
  std::int64_t deleteByQuery(const std::string& index, const OrvelDocument& query, std::stop_token stop = {}) const;
  // Stores `source` under `id` (replacing a document stored there) or under an id the
  // server chooses; returns the stored document's id.
  std::string indexDocument(const std::string& index, const std::optional<std::string>& id,
                            const ElasticsearchJSON& source, std::stop_token stop = {}) const;
  void updateDocument(const std::string& index, const std::string& id, const ElasticsearchJSON& patch,
                      std::stop_token stop = {}) const;
  void deleteDocument(const std::string& index, const std::string& id, std::stop_token stop = {}) const;
  // True when the cluster-health request succeeds with a JSON object; never throws.
  bool ping(std::stop_token stop = {}) const noexcept;
  // Dotted field path -> type name from the index's mapping; empty when `index` is not a
  // member of the reply (an alias, a pattern) or the mapping has no properties.
  std::map<std::string, std::string> mapping(const std::string& index, std::stop_token stop = {}) const;
  // The index's "mappings" object as the server gives it; none when `index` is not a
  // member of the reply.
  std::optional<ElasticsearchJSON> mappingDocument(const std::string& index, std::stop_token stop = {}) const;
  // The index's analysis settings (its analyzers, tokenizers, filters and normalizers);
  // none when it defines none.
  std::optional<ElasticsearchJSON> analysisSettings(const std::string& index, std::stop_token stop = {}) const;
  std::string openPIT(const std::string& index, std::stop_token stop = {}) const;
  // Never fails: the server drops a point in time anyway when its keep-alive runs out.
  void closePIT(const std::string& pitID) const noexcept;

  // Scheme, host and port, e.g. "http://127.0.0.1:9200".
  const std::string& baseURL() const { return http_.baseURL(); }
  const std::optional<Header>& authHeader() const { return authHeader_; }

 private:
  static std::optional<Header> authHeader(const ConnectionConfig& config);
  static std::string errorMessage(int status, const ElasticsearchJSON* json);
  static std::optional<std::pair<std::string, ElasticsearchJSON>> decodePageToken(const std::string& token);
  static std::string encodePageToken(const std::string& pitID, const ElasticsearchJSON& searchAfter);

  JSONHTTPClient http_;
  std::optional<Header> authHeader_;
};

}  // namespace orvel
