// The editor sessions of the open profile: each editor tab is stored as it changes, with
// its place in the window, and reopened in that order in one pane when the profile
// connects again.
#include <algorithm>
#include <map>

#include "OrvelPlatform/Unicode.h"
#include "OrvelUI/Models/Workspace/WorkspaceConnection.h"
#include "OrvelUI/Models/Workspace/WorkspaceTabs.h"

namespace orvel {
namespace {

StoreDate now() { return std::chrono::system_clock::now(); }

}  // namespace

void WorkspaceTabs::persistEditor(const EditorDocument& document) {
  if (closedEditors_.contains(document.id)) return;
  EditorSessionRecord record;
  record.id = document.id;
  record.profileID = connection_.activeProfileID();
  record.title = document.title;
  record.text = document.script();
  record.updatedAt = now();
  record.savedQueryID = document.savedQueryID;
  record.artifactID = document.artifactID;
  auto order = editorOrder();
  record.position = std::find(order.begin(), order.end(), document.id) - order.begin();
  context_.runQuietly([&](OrvelStore& store) { store.saveEditorSession(record); });
  storedPositions_[document.id] = record.position;
  persistEditorOrder();
}

std::vector<Uuid> WorkspaceTabs::editorOrder() const {
  std::vector<Uuid> order;
  auto add = [&](const WorkspaceTab& tab) {
    if (auto editor = tab.editor(); editor && std::find(order.begin(), order.end(), editor->id) == order.end())
      order.push_back(editor->id);
  };
  for (const auto& pane : orderedGroups())
    for (const auto& id : pane.tabIDs)
      if (auto t = tab(id)) add(*t);
  for (const auto& t : tabs_) add(t);
  return order;
}

void WorkspaceTabs::persistEditorOrder() {
  if (!context_.store()) return;
  std::vector<std::pair<Uuid, std::int64_t>> moved;
  auto order = editorOrder();
  for (std::size_t i = 0; i < order.size(); ++i) {
    auto stored = storedPositions_.find(order[i]);
    // A tab whose session was never stored has nothing to move.
    if (stored != storedPositions_.end() && stored->second != static_cast<std::int64_t>(i))
      moved.emplace_back(order[i], static_cast<std::int64_t>(i));
  }
  if (moved.empty()) return;
  context_.runQuietly([&](OrvelStore& store) { store.saveEditorSessionPositions(moved); });
  for (const auto& [id, position] : moved) storedPositions_[id] = position;
}

void WorkspaceTabs::restoreEditorSessions(const std::optional<Uuid>& profileID) {
  if (!context_.store()) return;
  std::vector<EditorSessionRecord> records;
  try {
    records = context_.store()->editorSessions(profileID);
  } catch (...) {
    return;
  }
  storedPositions_.clear();
  if (records.empty()) return;
  // A restored tab holds unsaved text as it did before the window closed: its text counts
  // as saved only where a saved query linked to it holds the same text.
  std::map<Uuid, std::u16string> savedTexts;
  try {
    for (const auto& query : context_.store()->savedQueries(profileID))
      savedTexts.emplace(query.id, unicode::toUTF16(query.sql));
  } catch (...) {
    // Without the saved queries every restored text counts as unsaved: closing asks first.
  }
  EditorGroup pane{Uuid::random().uppercaseString(), {}, std::nullopt};
  for (const auto& record : records) {
    auto document = EditorDocument::make(record.id, record.title, unicode::toUTF16(record.text));
    auto saved = record.savedQueryID ? savedTexts.find(*record.savedQueryID) : savedTexts.end();
    document->initialText = saved != savedTexts.end() ? saved->second : std::u16string();
    document->savedQueryID = record.savedQueryID;
    document->artifactID = record.artifactID;
    WorkspaceTab tab(document);
    pane.tabIDs.push_back(tab.id());
    tabs_.push_back(tab);
    storedPositions_[record.id] = record.position;
  }
  context_.changed.emit(WorkspaceProperty::tabs);
  setOnChange(editorCounter_, static_cast<int>(records.size()), WorkspaceProperty::editorCounter);
  pane.activeTabID = pane.tabIDs.back();
  setAlways(groups_, std::vector<EditorGroup>{pane}, WorkspaceProperty::groups);
  setAlways(layoutRows_, std::vector<EditorLayoutRow>{{Uuid::random().uppercaseString(), {pane.id}}},
            WorkspaceProperty::layoutRows);
  setOnChange(focusedGroupID_, pane.id, WorkspaceProperty::focusedGroupID);
  // Sessions of an earlier store share one place: they are numbered as now shown.
  persistEditorOrder();
}

}  // namespace orvel
