/*
 * Lists a database's collections and infers a schema by sampling documents, since the server
 * declares none. Sampled values pass through typeName, and their names are gathered per top-level
 * field.
 */
#include "OrvelDriverMongo/MongoIntrospector.h"

#include <algorithm>
#include <set>

namespace orvel {

std::string MongoIntrospector::typeName(const OrvelDocument& value) {
  using Kind = OrvelDocument::Kind;
  switch (value.kind()) {
    case Kind::bool_: return "bool";
    case Kind::int_: return "int";
    case Kind::double_: return "double";
    case Kind::string: return "string";
    case Kind::binary: return "binary";
    case Kind::objectID: return "objectID";
    case Kind::date: return "date";
    case Kind::vector: return "vector";
    case Kind::array: return "array";
    case Kind::object: return "object";
    case Kind::null: return "null";
  }
  // Reached only by a value outside the enumerators; without a default case, compilers can warn
  // about an unhandled kind.
  return "null";
}

std::vector<CollectionRef> MongoIntrospector::collections() {
  auto refs = client_->listCollections(database_);
  std::erase_if(refs, [](const CollectionRef& ref) { return ref.name.starts_with("system."); });
  return refs;
}

std::map<std::string, std::string> MongoIntrospector::inferredSchema(const CollectionRef& collection, int sampleSize) {
  // Out-of-range sizes are adjusted, not refused: 0 becomes 1 and 5000 becomes 1000. Limit and
  // batch size are both n, so one page can hold the sample.
  const std::int64_t n = std::clamp(sampleSize, 1, 1000);
  const auto page = client_->find(database_, collection.name, OrvelDocument::object({}), std::nullopt,
                                  OrvelDocument::object({{"_id", OrvelDocument::fromInt(-1)}}), n, n);
  // The set drops repeats and sorts: string, int, int for one field gives "int|string".
  std::map<std::string, std::set<std::string>> kinds;
  for (const auto& document : page.documents) {
    if (document.kind() != OrvelDocument::Kind::object) continue;
    for (const auto& [key, value] : document.objectValue()) kinds[key].insert(typeName(value));
  }
  std::map<std::string, std::string> schema;
  for (const auto& [key, names] : kinds) {
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : "|") + name;
    schema[key] = joined;
  }
  return schema;
}

}  // namespace orvel
