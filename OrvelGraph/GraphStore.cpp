#include "OrvelGraph/GraphStore.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <future>
#include <type_traits>
#include <tuple>
#include <unordered_set>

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

namespace {

// A text of a row for the graph made of it: moved out of rows the graph may take, copied
// from rows that stay with the caller.
template <class Text>
auto taken(Text& text) {
  if constexpr (std::is_const_v<Text>)
    return text;
  else
    return std::move(text);
}

}  // namespace

template <class NodeRows, class EdgeRows>
SchemaGraph GraphStore::graphOfRows(NodeRows& nodes, EdgeRows& edges) {
  SchemaGraph graph;
  for (auto& row : nodes) {
    graph.addNode({taken(row.nodeID), fromRawValue<NodeKind>(row.kind).value_or(NodeKind::table), taken(row.name),
                   taken(row.database), decode(row.attrs)});
  }
  auto key = [](const GraphEdgeRecord* edge) { return std::tie(edge->src, edge->dst, edge->kind); };
  auto byKey = [&](const GraphEdgeRecord* a, const GraphEdgeRecord* b) { return key(a) < key(b); };
  std::vector<decltype(&edges.front())> order;
  order.reserve(edges.size());
  for (auto& edge : edges) order.push_back(&edge);
  // Rows read back come in key order already; a written graph's edges come in its own.
  if (!std::is_sorted(order.begin(), order.end(), byKey)) std::stable_sort(order.begin(), order.end(), byKey);
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + 1 < order.size() && key(order[i]) == key(order[i + 1])) continue;  // the later one is kept
    auto& row = *order[i];
    graph.addEdge({taken(row.src), taken(row.dst), fromRawValue<EdgeKind>(row.kind).value_or(EdgeKind::references),
                   row.weight, decode(row.attrs)});
  }
  return graph;
}

GraphStore::Stored GraphStore::persist(SchemaGraph graph, const Uuid& profileID, StoreDate now) const {
  // The graph's digest is worked out beside its rows, and the graph as read back is made
  // while the store writes them: the caller waits for the slower of each pair only.
  auto shapeDigest = std::async(std::launch::async, [&graph] { return digest(graph); });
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
  const std::string shape = shapeDigest.get();
  const auto& rows = nodes;
  const auto& links = edges;
  // Both sides only read the rows, which outlive this future: its destructor waits for it.
  auto saved = std::async(std::launch::async,
                          [&] { return store_->saveGraph(profileID, rows, links, now, shape); });
  // The given graph goes first, so that two whole graphs are never held at once; the one
  // read back is made on this thread, where the given one's memory is free to take.
  graph = {};
  auto readBack = graphOfRows(rows, links);
  return {std::move(readBack), saved.get()};
}

SchemaGraph GraphStore::fromRows(std::vector<GraphNodeRecord> nodes, std::vector<GraphEdgeRecord> edges) {
  return graphOfRows(nodes, edges);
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

std::vector<SchemaGraph> GraphStore::loadIndexGraphs(const Uuid& profileID,
                                                     const std::vector<StoreDate>& moments) const {
  if (moments.empty()) return {};
  const auto [from, to] = std::minmax_element(moments.begin(), moments.end());
  const std::string hasIndex(rawValue(EdgeKind::hasIndex));
  const std::string index(rawValue(NodeKind::index));
  // Every row alive at one of the moments, read once: each profile's rows are scanned whole
  // by a read, whatever moment it asks for.
  const auto nodes = store_->graphNodesOfKindOrSources(profileID, *from, *to, index, hasIndex);
  const auto edges = store_->graphEdgesOfKind(profileID, *from, *to, hasIndex);
  std::vector<SchemaGraph> graphs;
  graphs.reserve(moments.size());
  for (StoreDate at : moments) {
    auto alive = [at](const auto& row) { return row.firstSeen <= at && at <= row.lastSeen; };
    std::vector<GraphEdgeRecord> edgesThen;
    std::unordered_set<std::string_view> sources;
    for (const auto& edge : edges)
      if (alive(edge)) {
        edgesThen.push_back(edge);
        sources.insert(edge.src);
      }
    std::vector<GraphNodeRecord> nodesThen;
    for (const auto& node : nodes)
      if (alive(node) && (node.kind == index || sources.contains(node.nodeID))) nodesThen.push_back(node);
    graphs.push_back(fromRows(std::move(nodesThen), std::move(edgesThen)));
  }
  return graphs;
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
