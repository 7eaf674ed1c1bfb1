// What the assistant's tools read of the window: the active tab, the panes and tabs, the
// statements of the active script, the slowest recent queries and the AI settings.
#include <algorithm>

#include "OrvelUI/Models/Workspace/WorkspaceAssistant.h"
#include "OrvelUI/Models/Workspace/WorkspaceConnection.h"
#include "OrvelUI/Models/Workspace/WorkspaceTabs.h"

namespace orvel {
namespace {

// Turns the window's live state into plain snapshots and lists that the assistant can hold without
// touching the tabs. The tab, pane and statement readers go through the tabs model, and the
// statement reader also asks the connection for its engine. The history and AI setting readers go
// to the store and answer with an empty result when there is none or the read throws. Saving an AI
// setting is the one write.
std::string trimmed(const std::string& text) {
  auto begin = text.find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string::npos) return {};
  // For "  a b " the first kept position is 2 and the last is 4, so the length is 4 - 2 + 1 = 3
  // and the result is "a b".
  return text.substr(begin, text.find_last_not_of(" \t\r\n\f\v") - begin + 1);
}

}  // namespace

WorkspaceAssistant::WorkspaceAssistant(WorkspaceContext& context, const WorkspaceConnection& connection,
                                       const WorkspaceTabs& tabs)
    : context_(context), connection_(connection), tabs_(tabs) {}

std::optional<ActiveTabSnapshot> WorkspaceAssistant::activeTabSnapshot() const {
  auto active = tabs_.activeTab();
  if (!active || !active->script()) return std::nullopt;
  auto script = active->script();
  ActiveTabSnapshot snapshot;
  snapshot.tabID = active->id();
  snapshot.tabTitle = script->title;
  snapshot.text = script->script();
  if (auto editor = active->editor()) {
    snapshot.cursorLocation = static_cast<long long>(editor->cursorLocation);
    snapshot.selectedRange = {static_cast<long long>(editor->selectedRange.location),
                              static_cast<long long>(editor->selectedRange.length)};
  } else {
    // A script tab that is not an editor offers no caret here, so it is reported at the end of the
    // text with nothing selected. The length is counted in UTF-16 units.
    snapshot.cursorLocation = static_cast<long long>(script->scriptUTF16Length());
    snapshot.selectedRange = {snapshot.cursorLocation, 0};
  }
  if (auto pane = tabs_.focusedGroup()) snapshot.pane = tabs_.paneNumber(pane->id);
  return snapshot;
}

std::optional<OpenTabsSnapshot> WorkspaceAssistant::openTabsSnapshot() const {
  if (tabs_.groups().empty()) return std::nullopt;
  OpenTabsSnapshot snapshot;
  auto ordered = tabs_.orderedGroups();
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    auto shown = tabs_.tab(ordered[i].activeTabID.value_or(""));
    // A pane that shows no tab is left out, yet numbering follows the position in the layout: if
    // the first of three panes is skipped, the others are still numbered 2 and 3.
    if (!shown) continue;
    OpenTabsSnapshot::Pane pane;
    pane.id = shown->id();
    pane.number = static_cast<int>(i) + 1;
    pane.focused = ordered[i].id == tabs_.focusedGroupID();
    pane.kind = shown->kindWord(true);
    pane.title = shown->title();
    if (auto editor = shown->editor()) pane.sql = editor->script();
    if (auto q = shown->qdrantQuery()) pane.sql = q->scriptText;
    if (auto e = shown->elasticsearchQuery()) pane.sql = e->scriptText;
    snapshot.panes.push_back(std::move(pane));
  }
  return snapshot;
}

std::optional<UIGraphSnapshot> WorkspaceAssistant::uiGraphSnapshot() const {
  if (tabs_.groups().empty()) return std::nullopt;
  UIGraphSnapshot snapshot;
  auto ordered = tabs_.orderedGroups();
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    // Unlike openTabsSnapshot, this keeps panes without a shown tab, because it describes the
    // layout and not the contents.
    snapshot.panes.push_back(
        {ordered[i].id, static_cast<int>(i) + 1, ordered[i].id == tabs_.focusedGroupID(), ordered[i].tabIDs});
  }
  for (const auto& t : tabs_.tabs()) snapshot.tabs.push_back({t.id(), t.kindWord(false), t.title()});
  if (auto pane = tabs_.group(tabs_.focusedGroupID())) snapshot.activeTabID = pane->activeTabID;
  return snapshot;
}

std::vector<std::string> WorkspaceAssistant::activeEditorStatements(const std::string& mode) const {
  auto active = tabs_.activeTab();
  if (!active) return {};
  if (auto editor = active->editor()) {
    // Cut as the connection's engine cuts them.
    std::optional<DriverID> engine;
    // Without an SQL session the engine stays unset, and the editor cuts the text with no engine
    // named.
    if (connection_.session()) engine = connection_.session()->config.driver;
    if (mode == "selection")
      return editor->statements(EditorDocument::RunMode::current(editor->selectedRange), engine);
    // Passing no range is what sets this apart from the selection mode above. An unknown mode
    // falls through to all statements.
    if (mode == "cursor") return editor->statements(EditorDocument::RunMode::current(std::nullopt), engine);
    return editor->statements(EditorDocument::RunMode::all(), engine);
  }
  // A data-source script is not cut up: its trimmed text is returned as one statement, whatever
  // the mode, and blank text gives none.
  if (auto script = active->dataSourceScript()) {
    auto text = trimmed(script->scriptText);
    if (text.empty()) return {};
    return {text};
  }
  return {};
}

std::vector<QueryHistoryEntry> WorkspaceAssistant::slowestQueries(int limit) const {
  // The check on limit also protects the cast to size_t further down, where a negative number
  // would turn into a huge one.
  if (!context_.store() || !connection_.activeProfileID() || limit <= 0) return {};
  std::vector<QueryHistoryEntry> recent;
  try {
    recent = context_.store()->history(connection_.activeProfileID(), std::nullopt, std::nullopt, std::nullopt, 500);
  } catch (...) {
    return {};
  }
  // Failed entries are removed after the read, so fewer than limit entries can come back even when
  // the history is long.
  std::erase_if(recent, [](const QueryHistoryEntry& e) { return e.status != "success"; });
  // Slowest first, with equal durations kept in the store's order. With limit 2, durations of 30,
  // 90 and 90 ms give the two 90 ms entries.
  std::stable_sort(recent.begin(), recent.end(),
                   [](const QueryHistoryEntry& a, const QueryHistoryEntry& b) { return a.durationMS > b.durationMS; });
  if (recent.size() > static_cast<std::size_t>(limit)) recent.resize(static_cast<std::size_t>(limit));
  return recent;
}

// No store and a failed read both give nullopt, so a caller cannot tell them apart.
std::optional<AIConnectionSetting> WorkspaceAssistant::loadAISetting(const Uuid& profileID) const {
  if (!context_.store()) return std::nullopt;
  try {
    return context_.store()->aiSetting(profileID);
  } catch (...) {
    return std::nullopt;
  }
}

void WorkspaceAssistant::saveAISetting(const AIConnectionSetting& setting) {
  context_.runQuietly([&](OrvelStore& store) { store.saveAISetting(setting); });
}

}  // namespace orvel
