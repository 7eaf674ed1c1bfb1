/*
 * Describes a collection as a flat map from names to text, built from two requests in turn. The
 * collection's description supplies the vector settings, then one scroll page supplies payload
 * members, whose types are gathered over all sampled points before being written. Nothing is
 * cached, and a failed request throws, so no partial schema is returned.
 */
#include "OrvelDriverQdrant/QdrantIntrospector.h"

#include <algorithm>
#include <set>

namespace orvel {

namespace {

constexpr int kMaxSample = 1000;

// The switch has no default, which lets compilers warn when a new kind lacks a name.
const char* typeName(const OrvelDocument& value) {
  switch (value.kind()) {
    case OrvelDocument::Kind::bool_: return "bool";
    case OrvelDocument::Kind::int_: return "int";
    case OrvelDocument::Kind::double_: return "double";
    case OrvelDocument::Kind::string: return "string";
    case OrvelDocument::Kind::binary: return "binary";
    case OrvelDocument::Kind::objectID: return "objectID";
    case OrvelDocument::Kind::date: return "date";
    case OrvelDocument::Kind::vector: return "vector";
    case OrvelDocument::Kind::array: return "array";
    case OrvelDocument::Kind::object: return "object";
    case OrvelDocument::Kind::null: return "null";
  }
  return "null";
}

}  // namespace

std::vector<CollectionRef> QdrantIntrospector::collections() { return client_.listCollections(); }

std::map<std::string, std::string> QdrantIntrospector::inferredSchema(const CollectionRef& collection, int sampleSize) {
  std::map<std::string, std::string> schema;
  const auto info = client_.collectionInfo(collection.name);
  // Settings the service did not report get no key, rather than a zero or blank entry.
  if (info.vectorSize) schema["_vector.size"] = std::to_string(*info.vectorSize);
  if (info.distance) schema["_vector.distance"] = *info.distance;
  for (const auto& [name, params] : info.namedVectors) {
    schema["_vector." + name + ".size"] = std::to_string(params.size);
    schema["_vector." + name + ".distance"] = params.distance;
  }

  // Out-of-range sizes are adjusted, not refused: 0 becomes 1 and 5000 becomes 1000.
  const auto page = client_.scroll(collection.name, std::nullopt, std::nullopt, std::clamp(sampleSize, 1, kMaxSample),
                                   /*withVector=*/false);
  std::map<std::string, std::set<std::string>> seen;
  for (const auto& point : page.points) {
    auto payload = point.find("payload");
    if (payload == point.end() || !payload->is_object()) continue;
    // Held in a named local so that it outlives the loop over its members.
    const auto members = OrvelDocument::fromJSON(*payload);
    // Nested members are not descended into: {"a":{"b":1}} records only a as "object".
    for (const auto& [key, value] : members.objectValue()) seen[key].insert(typeName(value));
  }
  for (const auto& [key, types] : seen) {
    std::string joined;
    for (const auto& type : types) joined += (joined.empty() ? "" : "|") + type;
    schema[key] = std::move(joined);
  }
  return schema;
}

}  // namespace orvel
