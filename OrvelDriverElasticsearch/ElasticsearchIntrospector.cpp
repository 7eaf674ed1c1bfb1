/*
 * Forwards both lookups to the held client on every call, passing on only the collection's name.
 */
#include "OrvelDriverElasticsearch/ElasticsearchIntrospector.h"

namespace orvel {

std::vector<CollectionRef> ElasticsearchIntrospector::collections() { return client_.listIndices(); }

std::map<std::string, std::string> ElasticsearchIntrospector::inferredSchema(const CollectionRef& collection, int) {
  return client_.mapping(collection.name);
}

}  // namespace orvel
