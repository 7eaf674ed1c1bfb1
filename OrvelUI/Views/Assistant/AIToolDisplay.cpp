/*
 * Turns the wire names of tools into the words and symbols shown to the user. Built-in tools are
 * looked up in one fixed table; names of the form "mcp:<server>:<tool>" are split and matched with
 * the server list. What fits neither falls back to the name itself and a general symbol, so no
 * lookup fails.
 */
#include "OrvelUI/Views/Assistant/AIToolDisplay.h"

#include <map>

#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

namespace {

// Both pointers refer to string literals, which live as long as the program. The label is the
// English key, translated at each lookup and not when the table is built.
struct ToolDisplay {
  const char* label;
  const char* symbol;
};

const std::map<std::string, ToolDisplay>& toolTable() {
  // Built on the first call and shared from then on, so the reference stays valid for callers.
  static const std::map<std::string, ToolDisplay> table = {
      {"get_schema", {"Reading schema", "list.bullet.rectangle"}},
      {"propose_sql", {"Drafting SQL", "pencil"}},
      {"propose_query", {"Drafting query", "pencil"}},
      {"run_sql", {"Running SQL", "bolt"}},
      {"get_sample_rows", {"Sampling rows", "tablecells"}},
      {"read_current_tab", {"Reading tab", "doc.text"}},
      {"get_open_tabs", {"Reading tabs", "doc.on.doc"}},
      {"run_tab_statements", {"Running statements", "bolt"}},
      {"explain_query", {"Explaining query", "text.magnifyingglass"}},
      {"create_debug_tab", {"Creating tab", "plus.rectangle"}},
      {"get_stats", {"Analyzing stats", "chart.bar"}},
      {"graph_query", {"Querying graph", "point.3.connected.trianglepath.dotted"}},
      {"preview_migration", {"Reviewing migration", "arrow.triangle.branch"}},
      {"simulate_impact", {"Analyzing impact", "bolt.badge.a"}},
      {"get_daily_review", {"Reading review", "doc.text.magnifyingglass"}},
      {"get_ui_state", {"Reading UI state", "macwindow"}},
      {"query_ui_graph", {"Querying UI", "point.3.connected.trianglepath.dotted"}},
      {"search_conversation", {"Searching history", "magnifyingglass"}},
      {"search_schema", {"Searching schema", "magnifyingglass"}},
      {"get_slow_queries", {"Analyzing queries", "tortoise"}},
      {"perform_ui_action", {"Navigating UI", "cursorarrow.click"}},
      {"list_skills", {"Listing skills", "list.bullet"}},
      {"load_skill", {"Loading skill", "puzzlepiece"}},
      {"get_artifact", {"Reading artifact", "doc"}},
      {"get_artifact_overview", {"Reading artifact", "doc"}},
      {"read_artifact_chunk", {"Reading artifact", "doc"}},
  };
  return table;
}

}  // namespace

QString AIToolDisplay::label(const std::string& name) {
  const auto& table = toolTable();
  auto found = table.find(name);
  return found == table.end() ? QString::fromStdString(name) : L(found->second.label);
}

QString AIToolDisplay::label(const std::string& name, const std::vector<MCPServerManifest>& servers) {
  // "mcp:<server>:<tool>"; the tool's own name may hold colons.
  if (!name.starts_with("mcp:")) return label(name);
  // The search starts at 4, just past "mcp:". In "mcp:pg:run:all" it finds the colon at 6, which
  // gives the server "pg" (4, length 2) and the tool "run:all".
  const auto colon = name.find(':', 4);
  // Catches "mcp:pg" (no second colon), "mcp::run" (no server) and "mcp:pg:" (no tool). The table
  // has no such names, so they show whole.
  if (colon == std::string::npos || colon == 4 || colon + 1 == name.size()) return label(name);
  return QString::fromStdString(name.substr(colon + 1)) + L(" on ") + serverName(name.substr(4, colon - 4), servers);
}

// Table labels already begin with a verb, so they get just the ellipsis: "run_sql" gives "Running
// SQL…". Other names need the word put before them: "mcp:pg:run", with that server named Files,
// gives "Running run on Files…".
QString AIToolDisplay::runningLine(const std::string& name, const std::vector<MCPServerManifest>& servers) {
  if (toolTable().contains(name)) return label(name) + QStringLiteral("…");
  return L("Running %@…", label(name, servers));
}

QString AIToolDisplay::serverName(const std::string& serverID, const std::vector<MCPServerManifest>& servers) {
  // An entry with the right id but an empty name is passed over, so a later entry with the same id
  // may still supply one.
  for (const auto& server : servers)
    if (server.id == serverID && !server.name.empty()) return QString::fromStdString(server.name);
  return QString::fromStdString(serverID);
}

QString AIToolDisplay::systemImage(const std::string& name) {
  const auto& table = toolTable();
  auto found = table.find(name);
  // Symbol names are identifiers, so they are not translated.
  return found == table.end() ? QStringLiteral("gearshape") : QString::fromLatin1(found->second.symbol);
}

}  // namespace orvel
