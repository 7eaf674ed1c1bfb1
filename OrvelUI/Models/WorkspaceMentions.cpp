// The mention candidates of the assistant's composer.
#include "OrvelUI/Models/WorkspaceViewModel.h"

namespace orvel {

std::vector<ArtifactMentionItem> WorkspaceViewModel::matchingArtifactMentions(const std::string& query) const {
  if (!activeProfileID_ || !store_) return {};
  std::vector<Artifact> artifacts;
  try {
    artifacts = store_->artifacts(*activeProfileID_);
  } catch (const std::exception&) {
    // A store that cannot be read offers no artifacts; tables and views still come.
  }
  return ArtifactMentionItem::filter(artifacts, objects_, query);
}

}  // namespace orvel
