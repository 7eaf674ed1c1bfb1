/*
 * Turns a tool call into compact JSON computed on a schema graph that lives as long as the call.
 * The public execute checks the tool name, loads the graph and passes both on to stats or query.
 * Names written by the model are resolved through nodeNamed, and a miss becomes a failed outcome
 * from notFound that lists names to try instead. Answers give node names rather than ids.
 */
#include "OrvelAI/GraphToolExecutor.h"

#include <algorithm>

#include "OrvelAI/ToolJSON.h"

namespace orvel {

using json = nlohmann::json;

namespace {

// The edges that count as a dependency. hasIndex is left out, so following these kinds does not
// lead from a table to its indexes by that edge.
const std::set<EdgeKind> kDependencyKinds{EdgeKind::references, EdgeKind::derivesFrom};
const std::vector<std::string> kStatKeys{"rows", "size_bytes", "seq_scan", "idx_scan", "unused"};

// Folds ASCII letters and leaves other bytes alone, so UTF-8 text stays intact but accented
// letters still compare by case.
std::string lowered(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool isTableOrView(const GraphNode& node) { return node.kind == NodeKind::table || node.kind == NodeKind::view; }

// Nodes are visited in id order, so of several equally named nodes the lowest id wins.
const GraphNode* nodeNamed(const std::optional<std::string>& value, const SchemaGraph& graph) {
  // Tries the text as an exact node id, then as a table or view name, then as the name of any
  // node, the last two ignoring ASCII case. A table therefore wins over an index of the same name,
  // whatever their ids. A missing or blank value finds nothing.
  if (!value || tooljson::trimmedBlanks(*value).empty()) return nullptr;
  if (auto* exact = graph.node(*value)) return exact;
  const std::string wanted = lowered(*value);
  for (const auto& [id, node] : graph.nodes())
    if (isTableOrView(node) && lowered(node.name) == wanted) return &node;
  for (const auto& [id, node] : graph.nodes())
    if (lowered(node.name) == wanted) return &node;
  return nullptr;
}

ToolOutcome notFound(const std::optional<std::string>& value, const SchemaGraph& graph) {
  std::vector<std::string> names;
  for (const auto& [id, node] : graph.nodes())
    if (isTableOrView(node)) names.push_back(node.name);
  std::sort(names.begin(), names.end());
  // Cut after sorting, so a large schema yields its first 50 names in byte order and the message
  // stays bounded.
  if (names.size() > 50) names.resize(50);
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) joined += (i ? ", " : "") + names[i];
  return ToolOutcome::failed("Node '" + value.value_or("") + "' not found. Available: " + joined);
}

// Falls back to the id itself when the graph holds no such node, so an answer never loses an
// entry.
std::string nameOf(const std::string& id, const SchemaGraph& graph) {
  auto* node = graph.node(id);
  return node ? node->name : id;
}

// Takes any container of ids. Equal names are kept, so the result has as many entries as there
// were ids.
template <class Ids>
std::vector<std::string> sortedNames(const Ids& ids, const SchemaGraph& graph) {
  std::vector<std::string> names;
  for (const auto& id : ids) names.push_back(nameOf(id, graph));
  std::sort(names.begin(), names.end());
  return names;
}

// A statistic the node does not carry is left out of the object rather than written as null or
// zero.
json statFields(const GraphAttributes& attrs) {
  json fields = json::object();
  for (const auto& key : kStatKeys)
    if (auto found = attrs.find(key); found != attrs.end()) fields[key] = found->second;
  return fields;
}

// With a non-blank "table" it answers for that node and its indexes; otherwise it lists the
// graph's tables and the names of the indexes flagged unused.
ToolOutcome stats(const AIToolCall& call, const SchemaGraph& graph) {
  auto table = tooljson::argument(call, "table");
  if (table && !tooljson::trimmedBlanks(*table).empty()) {
    auto* node = nodeNamed(table, graph);
    if (!node) return notFound(table, graph);
    json result = statFields(node->attrs);
    result["table"] = node->name;
    std::vector<json> indexes;
    for (const auto& id : graph.neighbors(node->id, SchemaGraph::Direction::outgoing, std::set{EdgeKind::hasIndex}))
      if (auto* index = graph.node(id)) {
        json entry = statFields(index->attrs);
        entry["name"] = index->name;
        indexes.push_back(std::move(entry));
      }
    std::stable_sort(indexes.begin(), indexes.end(),
                     [](const json& a, const json& b) { return a["name"].get<std::string>() < b["name"].get<std::string>(); });
    result["indexes"] = indexes;
    return ToolOutcome::ok(tooljson::compact(result));
  }
  // Pointers into the graph, which the caller keeps alive until the answer is built. Views are not
  // listed here.
  std::vector<const GraphNode*> tables;
  std::vector<std::string> unused;
  for (const auto& [id, node] : graph.nodes()) {
    if (node.kind == NodeKind::table) tables.push_back(&node);
    if (node.kind == NodeKind::index)
      if (auto flag = node.attrs.find("unused"); flag != node.attrs.end() && flag->second == "true")
        unused.push_back(node.name);
  }
  std::stable_sort(tables.begin(), tables.end(), [](auto* a, auto* b) { return a->name < b->name; });
  std::sort(unused.begin(), unused.end());
  json list = json::array();
  for (auto* node : tables) {
    json entry = statFields(node->attrs);
    entry["name"] = node->name;
    list.push_back(std::move(entry));
  }
  return ToolOutcome::ok(tooljson::compact(json{{"tables", list}, {"unused_indexes", unused}}));
}

// A missing op becomes an empty string and ends at the failure in the last line, which names the
// valid ones.
ToolOutcome query(const AIToolCall& call, const SchemaGraph& graph) {
  const std::string op = lowered(tooljson::argument(call, "op").value_or(""));
  if (op == "neighbors") {
    auto node = tooljson::argument(call, "node");
    auto* found = nodeNamed(node, graph);
    if (!found) return notFound(node, graph);
    // An edge runs from the dependent to what it needs: if orders references customers, customers
    // is in the depends_on of orders, and orders is in the depended_on_by of customers.
    return ToolOutcome::ok(tooljson::compact(json{
        {"node", found->name},
        {"depends_on", sortedNames(graph.neighbors(found->id, SchemaGraph::Direction::outgoing, kDependencyKinds), graph)},
        {"depended_on_by",
         sortedNames(graph.neighbors(found->id, SchemaGraph::Direction::incoming, kDependencyKinds), graph)}}));
  }
  if (op == "path") {
    auto from = tooljson::argument(call, "from"), to = tooljson::argument(call, "to");
    auto* start = nodeNamed(from, graph);
    if (!start) return notFound(from, graph);
    auto* end = nodeNamed(to, graph);
    if (!end) return notFound(to, graph);
    auto path = graph.shortestPath(start->id, end->id, SchemaGraph::Direction::outgoing, kDependencyKinds);
    std::vector<std::string> names;
    for (const auto& id : path.value_or(std::vector<std::string>{})) names.push_back(nameOf(id, graph));
    // No route is still a successful answer, with reachable false and an empty path; only an
    // unknown endpoint fails.
    return ToolOutcome::ok(tooljson::compact(
        json{{"from", start->name}, {"to", end->name}, {"reachable", path.has_value()}, {"path", names}}));
  }
  if (op == "blast_radius") {
    auto node = tooljson::argument(call, "node");
    auto* found = nodeNamed(node, graph);
    if (!found) return notFound(node, graph);
    // Follows the edges backwards from the node, collecting what depends on it directly or through
    // others. Since sortedNames keeps duplicates, count agrees with the length of impacted.
    auto reached = graph.reachable(found->id, SchemaGraph::Direction::incoming, kDependencyKinds);
    return ToolOutcome::ok(tooljson::compact(
        json{{"node", found->name}, {"impacted", sortedNames(reached, graph)}, {"count", reached.size()}}));
  }
  if (op == "circular_dependencies" || op == "scc") {
    json components = json::array();
    for (const auto& component : graph.circularDependencies()) components.push_back(sortedNames(component, graph));
    return ToolOutcome::ok(
        tooljson::compact(json{{"circular_dependencies", components}, {"has_cycles", !components.empty()}}));
  }
  if (op == "top_centrality") {
    std::int64_t k = 10;
    // Text that is not an integer leaves k at 10, and 0 or -5 becomes 1. Without the lower bound a
    // negative number would turn into a huge std::size_t in the cast below.
    if (auto text = tooljson::argument(call, "k"))
      if (auto number = tooljson::strictInteger(*text)) k = std::max<std::int64_t>(1, *number);
    json top = json::array();
    for (const auto& [id, degree] : graph.topByInDegree(static_cast<std::size_t>(k), kDependencyKinds))
      top.push_back({{"node", nameOf(id, graph)}, {"in_degree", degree}});
    return ToolOutcome::ok(tooljson::compact(json{{"top_by_dependents", top}}));
  }
  return ToolOutcome::failed("graph_query: unknown op '" + op + "' (neighbors|path|blast_radius|scc|top_centrality)");
}

}  // namespace

GraphToolExecutor::GraphToolExecutor(GraphStore store, Uuid profileID)
    : store_(std::move(store)), profileID_(profileID) {}

std::vector<AIToolSpec> GraphToolExecutor::toolSpecs() const {
  return {{"get_stats", "Summary statistics of the schema dependency graph (node/edge counts, top objects).",
           R"({"type":"object","properties":{}})"},
          {"graph_query",
           "Query the schema dependency graph. op: neighbors|path|blast_radius|circular_dependencies|top_centrality.",
           R"({"type":"object","properties":{"op":{"type":"string","enum":["neighbors","path","blast_radius","circular_dependencies","top_centrality"]},"table":{"type":"string"},"from":{"type":"string"},"to":{"type":"string"}},"required":["op"]})"}};
}

ToolOutcome GraphToolExecutor::execute(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease) {
  // The lease is checked on both sides of the work: first so that a revoked call reads nothing,
  // then so that a result whose lease ended in the meantime is withheld.
  if (!lease || !lease->isValid()) return ToolOutcome::denied();
  auto outcome = execute(call);
  return lease->isValid() ? outcome : ToolOutcome::denied();
}

ToolOutcome GraphToolExecutor::execute(const AIToolCall& call) {
  // Checked before the load, so a foreign tool name costs no store read.
  if (call.name != "graph_query" && call.name != "get_stats") return ToolOutcome::failed(tooljson::unknownTool(call.name));
  SchemaGraph graph;
  try {
    graph = store_.loadGraph(profileID_);
  } catch (const std::exception& error) {
    return ToolOutcome::failed(tooljson::errorText(error));
  }
  // An empty graph is reported as a failure, since empty lists would read as a schema without
  // tables or dependencies.
  if (graph.nodes().empty()) return ToolOutcome::failed("No schema graph has been harvested yet for this connection.");
  return call.name == "get_stats" ? stats(call, graph) : query(call, graph);
}

}  // namespace orvel
