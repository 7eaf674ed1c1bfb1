#include "OrvelUI/Models/Tools/ArtifactList.h"

#include "OrvelCore/EditorText.h"

namespace orvel {

std::vector<Artifact> filteredArtifacts(const std::vector<Artifact>& artifacts, const std::string& search) {
  if (search.empty()) return artifacts;
  const std::string needle = editortext::lowerCased(search);
  std::vector<Artifact> kept;
  for (const auto& artifact : artifacts)
    if (editortext::lowerCased(artifact.title).find(needle) != std::string::npos) kept.push_back(artifact);
  return kept;
}

std::string_view artifactKindSymbol(Artifact::Kind kind) {
  using Kind = Artifact::Kind;
  switch (kind) {
    case Kind::editorTab: return "terminal";
    case Kind::mongoShell: return "leaf";
    case Kind::qdrantQuery: return "point.3.filled.connected.trianglepath.dotted";
    case Kind::elasticsearchQuery: return "magnifyingglass";
    case Kind::table: return "tablecells";
    case Kind::view: return "eye";
    case Kind::trigger: return "bolt";
    case Kind::function: return "function";
    case Kind::other: return "shippingbox";
  }
  return "shippingbox";
}

}  // namespace orvel
