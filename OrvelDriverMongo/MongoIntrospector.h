#pragma once
// The MongoDB introspector: the connection database's collections, and a schema
// inferred from the newest documents (by "_id") of a collection.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OrvelDataSourceKit/DataSourceDriver.h"
#include "OrvelDriverMongo/MongoWireClient.h"

namespace orvel {

class MongoIntrospector final : public DataSourceIntrospector {
 public:
  MongoIntrospector(std::shared_ptr<MongoWireClient> client, std::string database)
      : client_(std::move(client)), database_(std::move(database)) {}

  // Without "system." collections.
  std::vector<CollectionRef> collections() override;
  // Top-level field -> the kinds of value seen in it, sorted and joined by "|" (e.g.
  // "int|string"), over one batch of up to `sampleSize` (1...1000) documents. Only the
  // reference's name is used.
  std::map<std::string, std::string> inferredSchema(const CollectionRef& collection, int sampleSize) override;

  // The kind name used in inferred schemas ("int", "objectID", ...).
  static std::string typeName(const OrvelDocument& value);

 private:
  std::shared_ptr<MongoWireClient> client_;
  std::string database_;
};

}  // namespace orvel
