#include "OrvelGraph/GraphStore.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <tuple>

#include <nlohmann/json.hpp>

#include "OrvelGraph/GraphText.h"

namespace orvel {

namespace {

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// A text that JSON writes as it is: no quote, backslash, control character or byte
// beyond ASCII.
bool isPlain(std::string_view text) {
  for (unsigned char byte : text)
    if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) return false;
  return true;
}

}  // namespace

std::string GraphStore::encode(const GraphAttributes& attrs) {
  if (attrs.empty()) return "{}";
  // A graph's rows are written by the ten thousand, nearly all plain: the bytes the full
  // writer would make, without it.
  if (std::all_of(attrs.begin(), attrs.end(),
                  [](const auto& entry) { return isPlain(entry.first) && isPlain(entry.second); })) {
    std::string text = "{";
    for (const auto& [key, value] : attrs) {
      if (text.size() > 1) text += ',';
      text.append("\"").append(key).append("\":\"").append(value).append("\"");
    }
    return text += '}';
  }
  try {
    return nlohmann::json(attrs).dump();  // strict: text that is not UTF-8 throws
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

namespace {

// The plain form that encode writes: {"key":"value",...} without white space, escapes,
// control characters or bytes beyond ASCII, and no key twice. Anything else is left to
// the full parser (none when the text is not of that form).
std::optional<GraphAttributes> decodePlain(std::string_view text) {
  GraphAttributes attrs;
  std::size_t at = 0;
  auto plainString = [&](std::string& into) {
    if (at >= text.size() || text[at] != '"') return false;
    const std::size_t start = ++at;
    for (; at < text.size(); ++at) {
      const auto byte = static_cast<unsigned char>(text[at]);
      if (byte == '"') break;
      if (byte == '\\' || byte < 0x20 || byte >= 0x80) return false;
    }
    if (at >= text.size()) return false;
    into.assign(text.substr(start, at - start));
    ++at;
    return true;
  };
  if (text.size() < 2 || text[at++] != '{') return std::nullopt;
  if (text[at] == '}') return at + 1 == text.size() ? std::optional(attrs) : std::nullopt;
  for (;;) {
    std::string key, value;
    if (!plainString(key) || at >= text.size() || text[at++] != ':' || !plainString(value)) return std::nullopt;
    if (!attrs.emplace(std::move(key), std::move(value)).second) return std::nullopt;
    if (at >= text.size()) return std::nullopt;
    const char next = text[at++];
    if (next == '}') return at == text.size() ? std::optional(std::move(attrs)) : std::nullopt;
    if (next != ',') return std::nullopt;
  }
}

}  // namespace

GraphAttributes GraphStore::decode(const std::string& text) {
  // A graph's rows are read back by the ten thousand, nearly all in encode's plain form.
  if (auto plain = decodePlain(text)) return std::move(*plain);
  auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return {};
  GraphAttributes attrs;
  for (const auto& [key, value] : parsed.items()) {
    if (!value.is_string()) return {};
    attrs.emplace(key, value.get<std::string>());
  }
  return attrs;
}

GraphStore::Stored GraphStore::persist(SchemaGraph graph, const Uuid& profileID, StoreDate now) const {
  std::vector<GraphNodeRecord> nodes;
  nodes.reserve(graph.nodeCount());
  for (const auto& [id, node] : graph.nodes())
    nodes.push_back({profileID, node.id, std::string(rawValue(node.kind)), node.name, node.database,
                     encode(node.attrs), now, now});
  std::vector<GraphEdgeRecord> edges;
  edges.reserve(graph.edgeCount());
  for (const auto& edge : graph.edges())
    edges.push_back({profileID, edge.src, edge.dst, std::string(rawValue(edge.kind)), edge.weight, encode(edge.attrs),
                     now, now});
  auto snapshot = store_->saveGraph(profileID, nodes, edges, now, digest(graph));
  graph = {};
  return {fromRows(std::move(nodes), std::move(edges)), std::move(snapshot)};
}

SchemaGraph GraphStore::fromRows(std::vector<GraphNodeRecord> nodes, std::vector<GraphEdgeRecord> edges) {
  SchemaGraph graph;
  for (auto& row : nodes) {
    graph.addNode({std::move(row.nodeID), fromRawValue<NodeKind>(row.kind).value_or(NodeKind::table),
                   std::move(row.name), std::move(row.database), decode(row.attrs)});
  }
  auto key = [](const GraphEdgeRecord& edge) { return std::tie(edge.src, edge.dst, edge.kind); };
  auto byKey = [&](const GraphEdgeRecord& a, const GraphEdgeRecord& b) { return key(a) < key(b); };
  // Rows read back come in key order already; a written graph's edges come in its own.
  if (!std::is_sorted(edges.begin(), edges.end(), byKey)) std::stable_sort(edges.begin(), edges.end(), byKey);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (i + 1 < edges.size() && key(edges[i]) == key(edges[i + 1])) continue;  // the later one is kept
    auto& row = edges[i];
    graph.addEdge({std::move(row.src), std::move(row.dst),
                   fromRawValue<EdgeKind>(row.kind).value_or(EdgeKind::references), row.weight, decode(row.attrs)});
  }
  return graph;
}

SchemaGraph GraphStore::loadGraph(const Uuid& profileID, const std::optional<StoreDate>& asOf) const {
  StoreDate moment;
  if (asOf) {
    moment = *asOf;
  } else {
    auto newest = store_->latestGraphSnapshot(profileID);
    if (!newest) return {};
    moment = newest->takenAt;
  }
  return fromRows(store_->graphNodes(profileID, moment), store_->graphEdges(profileID, moment));
}

SchemaGraph GraphStore::loadIndexGraph(const Uuid& profileID, StoreDate asOf) const {
  const std::string hasIndex(rawValue(EdgeKind::hasIndex));
  return fromRows(store_->graphNodesOfKindOrSources(profileID, asOf, std::string(rawValue(NodeKind::index)), hasIndex),
                  store_->graphEdgesOfKind(profileID, asOf, hasIndex));
}

std::vector<GraphSnapshotRecord> GraphStore::snapshots(const Uuid& profileID) const {
  return store_->graphSnapshots(profileID);
}

std::string GraphStore::digest(const SchemaGraph& graph) {
  std::vector<const GraphNode*> nodes;
  nodes.reserve(graph.nodeCount());
  for (const auto& [id, node] : graph.nodes()) nodes.push_back(&node);
  graphtext::sortOrdinally(nodes, [](const GraphNode* node) { return std::string_view(node->id); });

  std::string text;
  for (const GraphNode* node : nodes) {
    text.append("N|").append(node->id).append("|").append(rawValue(node->kind)).append("|").append(node->name);
    text.append("|").append(node->database.value_or("")).append("\n");
  }
  std::vector<std::string> edgeLines;
  edgeLines.reserve(graph.edgeCount());
  for (const auto& edge : graph.edges()) {
    std::string line;
    line.reserve(edge.src.size() + edge.dst.size() + 16);
    line.append("E|").append(edge.src).append("|").append(edge.dst).append("|").append(rawValue(edge.kind));
    edgeLines.push_back(std::move(line));
  }
  graphtext::sortOrdinally(edgeLines, [](const std::string& line) { return std::string_view(line); });
  for (const auto& line : edgeLines) text.append(line).append("\n");

  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(fnv1a(text)));
  return digits;
}

}  // namespace orvel
