/*
 * Converts between documents and Elasticsearch JSON without keeping any state. Reply members are
 * tested for presence and type before they are read, so an odd shape is skipped or gets a default
 * instead of throwing.
 */
#include "OrvelDriverElasticsearch/ElasticsearchWire.h"

namespace orvel {

namespace {

ElasticsearchJSON matchAll() { return {{"match_all", ElasticsearchJSON::object()}}; }

}  // namespace

ElasticsearchJSON ElasticsearchWire::queryDSLBody(const OrvelDocument& query) {
  if (query.isNull() || (query.kind() == OrvelDocument::Kind::object && query.objectValue().empty())) return matchAll();
  // Text or an array also ends as match_all, so such a filter selects every document, even when
  // the clause feeds a delete.
  auto json = query.toJSON();
  return json.is_object() ? json : matchAll();
}

std::map<std::string, std::string> ElasticsearchWire::flattenMapping(const ElasticsearchJSON& properties,
                                                                     const std::string& prefix) {
  std::map<std::string, std::string> fields;
  if (!properties.is_object()) return fields;
  for (const auto& [name, value] : properties.items()) {
    if (!value.is_object()) continue;
    const std::string path = prefix.empty() ? name : prefix + "." + name;
    // Tested before "type", so a field with both gives only its leaves, and an empty "properties"
    // adds no entry.
    if (auto nested = value.find("properties"); nested != value.end() && nested->is_object()) {
      // The recursive call returns full paths, such as "meta.pages" for prefix "meta", so they
      // merge unchanged.
      for (auto& [field, type] : flattenMapping(*nested, path)) fields[field] = std::move(type);
    } else if (auto type = value.find("type"); type != value.end() && type->is_string()) {
      fields[path] = type->get<std::string>();
    } else {
      fields[path] = "object";
    }
  }
  return fields;
}

OrvelDocument ElasticsearchWire::document(const ElasticsearchJSON& hit) {
  OrvelDocument::Object members;
  if (!hit.is_object()) return OrvelDocument::object(std::move(members));
  if (auto id = hit.find("_id"); id != hit.end() && id->is_string())
    members.emplace_back("_id", OrvelDocument::string(id->get<std::string>()));
  // A null score, as in sorted searches, is left out.
  if (auto score = hit.find("_score"); score != hit.end() && score->is_number())
    members.emplace_back("_score", OrvelDocument::fromDouble(score->get<double>()));
  if (auto source = hit.find("_source"); source != hit.end() && source->is_object())
    members.emplace_back("_source", OrvelDocument::fromJSON(*source));
  return OrvelDocument::object(std::move(members));
}

}  // namespace orvel
