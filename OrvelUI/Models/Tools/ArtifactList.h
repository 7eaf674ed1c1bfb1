#pragma once
// What the artifacts panel shows of the stored artifacts: the rows whose title contains
// the search text (ignoring case; the text is not trimmed, so one space is a search), in
// the order given, and the symbol each artifact kind is drawn with.
#include <string>
#include <string_view>
#include <vector>

#include "OrvelStore/ArtifactRecords.h"

namespace orvel {

std::vector<Artifact> filteredArtifacts(const std::vector<Artifact>& artifacts, const std::string& search);
std::string_view artifactKindSymbol(Artifact::Kind kind);

}  // namespace orvel
