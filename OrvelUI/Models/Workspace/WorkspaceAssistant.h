#pragma once
// What the assistant reads of the window: the active and open tabs, the pane layout, the
// focused editor's statements, the slowest recent queries and the per-profile settings.
#include <optional>
#include <string>
#include <vector>

#include "OrvelStore/OrvelStore.h"
#include "OrvelUI/Models/Assistant/ArtifactMentionItem.h"
#include "OrvelUI/Models/Assistant/AssistantSnapshots.h"
#include "OrvelUI/Models/Workspace/WorkspaceContext.h"

namespace orvel {

class WorkspaceConnection;
class WorkspaceTabs;

class WorkspaceAssistant {
 public:
  using Done = WorkspaceContext::Done;
  using TextDone = WorkspaceContext::TextDone;
  template <class T>
  using Handler = WorkspaceContext::Handler<T>;

  WorkspaceAssistant(WorkspaceContext& context, const WorkspaceConnection& connection, const WorkspaceTabs& tabs);
  WorkspaceAssistant(const WorkspaceAssistant&) = delete;
  WorkspaceAssistant& operator=(const WorkspaceAssistant&) = delete;

  std::optional<ActiveTabSnapshot> activeTabSnapshot() const;
  std::optional<OpenTabsSnapshot> openTabsSnapshot() const;
  std::optional<UIGraphSnapshot> uiGraphSnapshot() const;
  // "selection", "cursor" or anything else for all statements.
  std::vector<std::string> activeEditorStatements(const std::string& mode) const;
  std::vector<QueryHistoryEntry> slowestQueries(int limit) const;
  // The composer's "@" candidates: the active profile's artifacts, then tables and views.
  std::vector<ArtifactMentionItem> matchingArtifactMentions(const std::string& query) const;
  std::optional<AIConnectionSetting> loadAISetting(const Uuid& profileID) const;
  void saveAISetting(const AIConnectionSetting& setting);

 private:
  WorkspaceContext& context_;
  const WorkspaceConnection& connection_;
  const WorkspaceTabs& tabs_;
};

}  // namespace orvel
