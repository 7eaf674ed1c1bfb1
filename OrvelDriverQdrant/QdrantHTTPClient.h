#pragma once
// The Qdrant REST API: one operation per call the driver needs, each one request whose
// reply must be a JSON object. The client is an immutable value; copies share one HTTP
// session and one API key (sent only in the "api-key" header). Nothing is retried.
//
// Every operation but ping() throws DataSourceError; a triggered stop token ends the
// request in flight with DataSourceError::cancelled. A 2xx reply of an unexpected
// shape is not an error: the operation returns what it can read.
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "OrvelDataSourceKit/DataSourceError.h"
#include "OrvelDataSourceKit/DataSourceModel.h"
#include "OrvelDataSourceKit/JSONHTTPClient.h"
#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelDriverQdrant/QdrantWire.h"
#include "OrvelPlatform/HTTPSession.h"

namespace orvel {

// The size and distance of one of a collection's vectors.
struct QdrantVectorParams {
  std::int64_t size = 0;
  std::string distance;
  bool operator==(const QdrantVectorParams&) const = default;
};

struct QdrantCollectionInfo {
  std::optional<std::int64_t> pointsCount;
  // The one unnamed vector's, or else the first named vector's.
  std::optional<std::int64_t> vectorSize;
  std::optional<std::string> distance;
  // Collections of named vectors: every name in the service's order; empty otherwise.
  std::vector<std::pair<std::string, QdrantVectorParams>> namedVectors;
};

struct QdrantScrollPage {
  std::vector<QdrantJSON> points;
  // "n:" and a number, or "s:" and a text (a UUID); none on the last page.
  std::optional<std::string> nextPageToken;
};

class QdrantHTTPClient {
 public:
  using Query = JSONHTTPClient::Query;

  // Reads host, port, TLS mode and password (the API key); sends nothing. Throws
  // connectionFailed "Missing host" or "Invalid host/port".
  QdrantHTTPClient(const ConnectionConfig& config, std::shared_ptr<HTTPSession> session);

  std::vector<CollectionRef> listCollections(std::stop_token stop = {}) const;
  void createCollection(const std::string& name, std::int64_t vectorSize, const std::string& distance,
                        std::stop_token stop = {}) const;
  // A collection of named vectors, each with its own size and distance.
  void createCollection(const std::string& name,
                        const std::vector<std::pair<std::string, QdrantVectorParams>>& namedVectors,
                        std::stop_token stop = {}) const;
  // The scored points with payloads and without vectors, unconverted.
  std::vector<QdrantJSON> search(const std::string& collection, const std::vector<float>& vector,
                                 const std::optional<OrvelDocument>& filter, std::int64_t topK,
                                 std::optional<double> scoreThreshold, std::stop_token stop = {}) const;
  QdrantScrollPage scroll(const std::string& collection, const std::optional<OrvelDocument>& filter,
                          const std::optional<std::string>& pageToken, std::int64_t limit, bool withVector,
                          std::stop_token stop = {}) const;
  // `vector`: an array of numbers, or an object of such arrays by name (QdrantWire::vectorJSON).
  void upsertPoint(const std::string& collection, const QdrantJSON& id, const QdrantJSON& vector,
                   const std::optional<QdrantJSON>& payload, std::stop_token stop = {}) const;
  void setPayload(const std::string& collection, const QdrantJSON& id, const QdrantJSON& payload,
                  std::stop_token stop = {}) const;
  // Replaces the point's vector and leaves its payload as it is.
  void updateVectors(const std::string& collection, const QdrantJSON& id, const QdrantJSON& vector,
                     std::stop_token stop = {}) const;
  QdrantCollectionInfo collectionInfo(const std::string& name, std::stop_token stop = {}) const;
  void deleteByFilter(const std::string& collection, const QdrantJSON& filter, std::stop_token stop = {}) const;
  void deleteByIDs(const std::string& collection, const std::vector<QdrantJSON>& ids, std::stop_token stop = {}) const;
  // True for a 2xx reply with a JSON object to the collection list; never throws.
  bool ping(std::stop_token stop = {}) const noexcept;

  // Scheme, host and port, e.g. "http://127.0.0.1:6333".
  const std::string& baseURL() const { return http_.baseURL(); }

  static std::string encodeOffset(const QdrantJSON& offset);
  static QdrantJSON decodeOffset(const std::string& token);

 private:
  static std::string errorMessage(int status, const QdrantJSON* json);

  JSONHTTPClient http_;
};

}  // namespace orvel
