// The mention candidates of the assistant's composer.
#include "OrvelUI/Models/Workspace/WorkspaceAssistant.h"
#include "OrvelUI/Models/Workspace/WorkspaceConnection.h"

namespace orvel {

std::vector<ArtifactMentionItem> WorkspaceAssistant::matchingArtifactMentions(const std::string& query) const {
  if (!connection_.activeProfileID() || !context_.store()) return {};
  std::vector<Artifact> artifacts;
  try {
    artifacts = context_.store()->artifacts(*connection_.activeProfileID());
  } catch (const std::exception&) {
    // A store that cannot be read offers no artifacts; tables and views still come.
  }
  return ArtifactMentionItem::filter(artifacts, connection_.objects(), query);
}

}  // namespace orvel
