#pragma once
// Collections, their vector settings and the payload types found in a sample of their
// points. Holds a copy of the connection's client, so it keeps working after close.
#include "OrvelDataSourceKit/DataSourceDriver.h"
#include "OrvelDriverQdrant/QdrantHTTPClient.h"

namespace orvel {

class QdrantIntrospector final : public DataSourceIntrospector {
 public:
  explicit QdrantIntrospector(QdrantHTTPClient client) : client_(std::move(client)) {}

  std::vector<CollectionRef> collections() override;
  // "_vector.size" and "_vector.distance" from the collection's description (for named
  // vectors, the first one's, and "_vector.<name>.size" and "_vector.<name>.distance" for
  // each name), then each
  // top-level payload member of the first scroll page (1 to 1000 points) -> the type
  // names seen for it, sorted and joined with "|" ("double|int").
  std::map<std::string, std::string> inferredSchema(const CollectionRef& collection, int sampleSize) override;

 private:
  QdrantHTTPClient client_;
};

}  // namespace orvel
