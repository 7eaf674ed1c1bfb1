/*
 * Gives the graph's values their hashes, ids and JSON form. The hashes cover the same fields as
 * the defaulted equality, so that equal nodes or edges land together in unordered containers.
 * Nodes and edges are coded through the functions for their kinds, so an unknown kind fails the
 * whole value.
 */
#include "OrvelGraph/GraphModel.h"

#include "OrvelPlatform/Hasher.h"

namespace orvel {

namespace {

// The map yields its keys in order, so equal attributes feed the hasher alike however they were
// filled in.
void addAttributes(Hasher& hasher, const GraphAttributes& attrs) {
  hasher.add(attrs.size());
  for (const auto& [key, value] : attrs) hasher.add(key).add(value);
}

// Accepts only a JSON string that names a case of Kind. Anything else, such as a number, null or
// an unknown name, throws one of the library's own exceptions, so a single catch covers this and a
// missing key.
template <class Kind>
Kind kindFromJSON(const nlohmann::json& j, const char* what) {
  auto parsed = j.is_string() ? fromRawValue<Kind>(j.get<std::string>()) : std::nullopt;
  if (!parsed) throw nlohmann::json::other_error::create(501, std::string("not a ") + what + ": " + j.dump(), &j);
  return *parsed;
}

}  // namespace

std::size_t hashValue(const GraphNode& node) {
  Hasher hasher;
  hasher.add(node.id).add(node.kind).add(node.name).add(node.database);
  addAttributes(hasher, node.attrs);
  return hasher.value();
}

std::size_t hashValue(const GraphEdge& edge) {
  Hasher hasher;
  // 0.0 and -0.0 are equal, so they must hash alike.
  double weight = edge.weight == 0 ? 0.0 : edge.weight;
  hasher.add(edge.src).add(edge.dst).add(edge.kind).add(weight);
  addAttributes(hasher, edge.attrs);
  return hasher.value();
}

// An index idx_a with database main and parent orders becomes index:main.orders.idx_a. The parts
// cannot be recovered from an id when a name holds a dot itself.
std::string GraphID::node(NodeKind kind, const std::optional<std::string>& database, std::string_view name,
                          const std::optional<std::string>& parent) {
  std::string id(rawValue(kind));
  id += ':';
  if (database) id += *database;
  if (parent) {
    id += '.';
    id += *parent;
  }
  id += '.';
  id += name;
  return id;
}

void to_json(nlohmann::json& j, NodeKind kind) { j = std::string(rawValue(kind)); }
void from_json(const nlohmann::json& j, NodeKind& kind) { kind = kindFromJSON<NodeKind>(j, "node kind"); }
void to_json(nlohmann::json& j, EdgeKind kind) { j = std::string(rawValue(kind)); }
void from_json(const nlohmann::json& j, EdgeKind& kind) { kind = kindFromJSON<EdgeKind>(j, "edge kind"); }

void to_json(nlohmann::json& j, const GraphNode& node) {
  j = nlohmann::json{{"id", node.id}, {"kind", node.kind}, {"name", node.name}, {"attrs", node.attrs}};
  if (node.database) j["database"] = *node.database;
}

void from_json(const nlohmann::json& j, GraphNode& node) {
  GraphNode decoded;
  j.at("id").get_to(decoded.id);
  j.at("kind").get_to(decoded.kind);
  j.at("name").get_to(decoded.name);
  // Looked up with find because at would throw for a missing key; null is passed over since it
  // cannot be read as a string.
  if (auto it = j.find("database"); it != j.end() && !it->is_null()) decoded.database = it->get<std::string>();
  j.at("attrs").get_to(decoded.attrs);
  // Assigned last, so a failed decoding leaves the given node unchanged.
  node = std::move(decoded);
}

void to_json(nlohmann::json& j, const GraphEdge& edge) {
  j = nlohmann::json{
      {"src", edge.src}, {"dst", edge.dst}, {"kind", edge.kind}, {"weight", edge.weight}, {"attrs", edge.attrs}};
}

void from_json(const nlohmann::json& j, GraphEdge& edge) {
  // All five keys are required, so the default weight of 1.0 never stands in for a missing one. As
  // with nodes, the target changes only after everything has been read.
  GraphEdge decoded;
  j.at("src").get_to(decoded.src);
  j.at("dst").get_to(decoded.dst);
  j.at("kind").get_to(decoded.kind);
  j.at("weight").get_to(decoded.weight);
  j.at("attrs").get_to(decoded.attrs);
  edge = std::move(decoded);
}

}  // namespace orvel
