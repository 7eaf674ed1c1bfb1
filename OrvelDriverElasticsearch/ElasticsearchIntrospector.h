#pragma once
// Indices and their mapped field types. Holds a copy of the connection's client, so it
// keeps working after the connection is closed.
#include "OrvelDataSourceKit/DataSourceDriver.h"
#include "OrvelDriverElasticsearch/ElasticsearchHTTPClient.h"

namespace orvel {

class ElasticsearchIntrospector final : public DataSourceIntrospector {
 public:
  explicit ElasticsearchIntrospector(ElasticsearchHTTPClient client) : client_(std::move(client)) {}

  std::vector<CollectionRef> collections() override;
  // From the index mapping, not from sampled documents: `sampleSize` and the database
  // are not used.
  std::map<std::string, std::string> inferredSchema(const CollectionRef& collection, int sampleSize) override;

 private:
  ElasticsearchHTTPClient client_;
};

}  // namespace orvel
