/*
 * Answers questions about the window from a graph built anew for each call, so no result depends
 * on an earlier call. buildGraph joins the workspace's snapshot with the actions recorded in the
 * store; uiState lists the result, while the query operations walk it. uiState takes panes and
 * tabs straight from the snapshot and only the actions from the graph.
 */
#include "OrvelAI/UIGraphToolExecutor.h"

#include <algorithm>

#include "OrvelAI/ToolJSON.h"
#include "OrvelPlatform/CivilTime.h"

namespace orvel {

using json = nlohmann::json;

namespace {

constexpr int kRecentActions = 50;

// Changes ASCII letters only and leaves other bytes alone, so UTF-8 text stays intact and the
// locale plays no part.
std::string lowered(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// "2024-03-05T14:07:09Z": UTC, to the second.
std::string isoSeconds(StoreDate date) {
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count();
  std::string text = civil::iso8601Milliseconds(micros);
  // Cuts the last five characters, the fraction and its "Z" (".123Z"), and puts the "Z" back. This
  // relies on the fraction having exactly three digits.
  return text.substr(0, text.size() - 5) + "Z";
}

// A missing attribute reads as an empty string, so callers can compare or print it without a test.
std::string attribute(const GraphNode& node, const std::string& key) {
  auto found = node.attrs.find(key);
  return found == node.attrs.end() ? std::string() : found->second;
}

}  // namespace

UIGraphToolExecutor::UIGraphToolExecutor(std::shared_ptr<OrvelStore> store, std::optional<Uuid> profileID,
                                         std::function<std::optional<UIGraphSnapshot>()> snapshot)
    : store_(std::move(store)), profileID_(profileID), snapshot_(std::move(snapshot)) {}

std::vector<AIToolSpec> UIGraphToolExecutor::toolSpecs() const {
  return {{"get_ui_state",
           "Return every open tab across every pane (not just each pane's active tab), which pane holds which tabs, "
           "the single globally-active tab, and the most recent tab/pane actions (survives app relaunch). Call this "
           "whenever the user says \"this tab\"/\"that query\" and it's ambiguous, or asks what they were doing "
           "earlier.",
           R"({"type":"object","properties":{}})"},
          {"query_ui_graph",
           "Traverse the workspace UI graph directly. op=neighbors returns what a pane/tab/action node connects to; "
           "op=path returns the hop chain between two node ids (use ids from get_ui_state).",
           R"({"type":"object","properties":{"op":{"type":"string","enum":["neighbors","path"]},"node":{"type":"string"},"from":{"type":"string"},"to":{"type":"string"}},"required":["op"]})"}};
}

// Pane ids get the prefix "pane:" and action ids "action:", while tab ids are used as they come;
// query_ui_graph must be given ids in exactly these forms. The edges run from a pane to its tabs,
// and actions get no edge.
SchemaGraph UIGraphToolExecutor::buildGraph() const {
  SchemaGraph graph;
  // A missing callback and a callback that returns none are treated alike: the graph has no panes
  // or tabs, but the actions are still added.
  if (auto snapshot = snapshot_ ? snapshot_() : std::nullopt) {
    for (const auto& pane : snapshot->panes) {
      const std::string id = "pane:" + pane.id;
      graph.addNode({id, NodeKind::pane, "Pane " + std::to_string(pane.number), std::nullopt,
                     {{"number", std::to_string(pane.number)}, {"focused", pane.focused ? "true" : "false"}}});
      for (const auto& tab : pane.tabIDs) graph.addEdge({id, tab, EdgeKind::hasTab, 1.0, {}});
    }
    for (const auto& tab : snapshot->tabs) {
      GraphAttributes attrs{{"kind", tab.kind}};
      // Only the active tab gets this attribute; the others lack it rather than holding "false".
      // An empty activeTabID equals no tab's id.
      if (snapshot->activeTabID == tab.id) attrs["active"] = "true";
      graph.addNode({tab.id, NodeKind::tab, tab.title, std::nullopt, std::move(attrs)});
    }
  }
  std::vector<WorkspaceActionRecord> actions;
  try {
    if (store_) actions = store_->recentWorkspaceActions(profileID_, kRecentActions);
  } catch (const std::exception&) {
    // Without the store's record the state simply has no recent actions.
  }
  for (const auto& action : actions)
    graph.addNode({"action:" + action.id.uppercaseString(), NodeKind::action, action.description, std::nullopt,
                   {{"kind", action.kind}, {"created_at", isoSeconds(action.createdAt)}}});
  return graph;
}

ToolOutcome UIGraphToolExecutor::uiState(const SchemaGraph& graph) const {
  auto snapshot = snapshot_ ? snapshot_() : std::nullopt;
  json panes = json::array(), tabs = json::array(), recent = json::array();
  if (snapshot) {
    for (const auto& pane : snapshot->panes)
      panes.push_back({{"pane", pane.number}, {"focused", pane.focused}, {"tabs", pane.tabIDs}});
    for (const auto& tab : snapshot->tabs)
      tabs.push_back({{"id", tab.id}, {"kind", tab.kind}, {"title", tab.title}, {"active", snapshot->activeTabID == tab.id}});
  }
  std::vector<const GraphNode*> actions;
  for (const auto& [id, node] : graph.nodes())
    if (node.kind == NodeKind::action) actions.push_back(&node);
  // Newest first. Comparing the texts compares the times, because each is UTC with the same width
  // and the largest unit first: "2024-03-05T14:07:09Z" sorts above "2024-03-05T09:30:00Z". Actions
  // within the same second keep the graph's order.
  std::stable_sort(actions.begin(), actions.end(),
                   [](auto* a, auto* b) { return attribute(*a, "created_at") > attribute(*b, "created_at"); });
  for (std::size_t i = 0; i < actions.size() && i < kRecentActions; ++i)
    recent.push_back({{"kind", attribute(*actions[i], "kind")},
                      {"description", actions[i]->name},
                      {"at", attribute(*actions[i], "created_at")}});
  // JSON null stands for both no snapshot and no active tab.
  json active = snapshot && snapshot->activeTabID ? json(*snapshot->activeTabID) : json(nullptr);
  return ToolOutcome::ok(
      tooljson::compact(json{{"active_tab_id", active}, {"panes", panes}, {"tabs", tabs}, {"recent_actions", recent}}));
}

ToolOutcome UIGraphToolExecutor::execute(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>& lease) {
  if (!lease || !lease->isValid()) return ToolOutcome::denied();
  auto outcome = execute(call);
  // The lease may end while the state is being gathered, so the finished answer is withheld if it
  // did. Nothing has to be undone, since the call only read.
  return lease->isValid() ? outcome : ToolOutcome::denied();
}

ToolOutcome UIGraphToolExecutor::execute(const AIToolCall& call) {
  if (call.name == "get_ui_state") return uiState(buildGraph());
  if (call.name != "query_ui_graph") return ToolOutcome::failed(tooljson::unknownTool(call.name));
  const auto graph = buildGraph();
  // "Path" and "PATH" both select path. A missing op becomes an empty string and ends in the
  // unknown-op error below.
  const std::string op = lowered(tooljson::argument(call, "op").value_or(""));
  if (op == "neighbors") {
    auto node = tooljson::argument(call, "node");
    // A missing argument and an id that is not in the graph give the same error, with empty quotes
    // in the first case.
    if (!node || !graph.node(*node)) return ToolOutcome::failed("Unknown node id '" + node.value_or("") + "'");
    return ToolOutcome::ok(tooljson::compact(json{{"node", *node},
                                                  {"outgoing", graph.neighbors(*node, SchemaGraph::Direction::outgoing)},
                                                  {"incoming", graph.neighbors(*node, SchemaGraph::Direction::incoming)}}));
  }
  if (op == "path") {
    auto from = tooljson::argument(call, "from"), to = tooljson::argument(call, "to");
    if (!from || !to) return ToolOutcome::failed("query_ui_graph path requires 'from' and 'to'");
    auto path = graph.shortestPath(*from, *to, SchemaGraph::Direction::outgoing);
    // Edges point from pane to tab, so a question from a tab to its pane finds nothing along
    // outgoing edges and needs this second search over incoming ones. Finding no path either way
    // is still an ok answer, with reachable false and an empty path.
    if (!path) path = graph.shortestPath(*from, *to, SchemaGraph::Direction::incoming);
    return ToolOutcome::ok(tooljson::compact(json{
        {"from", *from}, {"to", *to}, {"reachable", path.has_value()}, {"path", path.value_or(std::vector<std::string>{})}}));
  }
  return ToolOutcome::failed("query_ui_graph: unknown op '" + op + "' (neighbors|path)");
}

}  // namespace orvel
