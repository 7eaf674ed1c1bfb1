// The editor sessions of the open profile: each editor tab is stored as it changes and
// reopened in one pane when the profile connects again.
#include "OrvelPlatform/Unicode.h"
#include "OrvelUI/Models/Workspace/WorkspaceConnection.h"
#include "OrvelUI/Models/Workspace/WorkspaceTabs.h"

namespace orvel {
namespace {

StoreDate now() { return std::chrono::system_clock::now(); }

}  // namespace

void WorkspaceTabs::persistEditor(const EditorDocument& document) {
  EditorSessionRecord record;
  record.id = document.id;
  record.profileID = connection_.activeProfileID();
  record.title = document.title;
  record.text = document.script();
  record.updatedAt = now();
  record.savedQueryID = document.savedQueryID;
  record.artifactID = document.artifactID;
  context_.runQuietly([&](OrvelStore& store) { store.saveEditorSession(record); });
}

void WorkspaceTabs::restoreEditorSessions(const std::optional<Uuid>& profileID) {
  if (!context_.store()) return;
  std::vector<EditorSessionRecord> records;
  try {
    records = context_.store()->editorSessions(profileID);
  } catch (...) {
    return;
  }
  if (records.empty()) return;
  EditorGroup pane{Uuid::random().uppercaseString(), {}, std::nullopt};
  for (const auto& record : records) {
    auto document = EditorDocument::make(record.id, record.title, unicode::toUTF16(record.text));
    document->savedQueryID = record.savedQueryID;
    document->artifactID = record.artifactID;
    WorkspaceTab tab(document);
    pane.tabIDs.push_back(tab.id());
    tabs_.push_back(tab);
  }
  context_.changed.emit(WorkspaceProperty::tabs);
  setOnChange(editorCounter_, static_cast<int>(records.size()), WorkspaceProperty::editorCounter);
  pane.activeTabID = pane.tabIDs.back();
  setAlways(groups_, std::vector<EditorGroup>{pane}, WorkspaceProperty::groups);
  setAlways(layoutRows_, std::vector<EditorLayoutRow>{{Uuid::random().uppercaseString(), {pane.id}}},
            WorkspaceProperty::layoutRows);
  setOnChange(focusedGroupID_, pane.id, WorkspaceProperty::focusedGroupID);
}

}  // namespace orvel
