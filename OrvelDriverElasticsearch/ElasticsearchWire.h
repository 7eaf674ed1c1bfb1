#pragma once
// The three conversions between documents and Elasticsearch's JSON: the query clause of
// a search body, the flattening of an index mapping into field types, and the document
// made of one search hit.
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "OrvelDataSourceKit/OrvelDocument.h"

namespace orvel {

using ElasticsearchJSON = nlohmann::ordered_json;

struct ElasticsearchWire {
  ElasticsearchWire() = delete;

  // The inner clause placed under a body's "query": the document's JSON when it is a
  // non-empty object, {"match_all": {}} for null, an empty object or any other value.
  static ElasticsearchJSON queryDSLBody(const OrvelDocument& query);

  // The "properties" of a mapping as dotted field path -> type name. Object fields with
  // sub-fields give entries only for their leaves; a field with neither "properties"
  // nor "type" is "object".
  static std::map<std::string, std::string> flattenMapping(const ElasticsearchJSON& properties,
                                                           const std::string& prefix = "");

  // An object document of the hit's "_id" (text), "_score" (double) and "_source",
  // each only when present with that type.
  static OrvelDocument document(const ElasticsearchJSON& hit);
};

}  // namespace orvel
