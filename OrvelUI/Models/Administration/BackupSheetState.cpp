/*
 * Keeps the selection as a set beside the offered list: edits touch only the set, and chosen()
 * reads both.
 */
#include "OrvelUI/Models/Administration/BackupSheetState.h"

#include "OrvelUI/Models/Administration/BackupsFolder.h"

namespace orvel {

BackupSheetState::BackupSheetState(std::string name, std::vector<std::string> offered, bool hasStructureChoice)
    : name(std::move(name)), offered(std::move(offered)), hasStructureChoice(hasStructureChoice) {
  selectAll();
}

bool BackupSheetState::canCreate() const {
  // The name is judged by what it would be stored as, so a typed " .. " blocks creation just as an
  // empty one does.
  if (isRunning || selected.empty() || BackupsFolder::entryName(name).empty()) return false;
  return !hasStructureChoice || includeStructure || includeData;
}

std::vector<std::string> BackupSheetState::chosen() const {
  std::vector<std::string> out;
  // Walks the offered list, as the set is sorted by text; a selected item that was not offered
  // drops out here.
  for (const auto& item : offered)
    if (selected.count(item)) out.push_back(item);
  return out;
}

void BackupSheetState::setSelected(const std::string& item, bool on) {
  if (on) selected.insert(item);
  else selected.erase(item);
}

void BackupSheetState::selectAll() { selected = std::set<std::string>(offered.begin(), offered.end()); }

}  // namespace orvel
