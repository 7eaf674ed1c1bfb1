#pragma once
// What the two "New Backup" sheets edit: the backup's name, which of the offered items
// (schema objects by id, or collections by name) go in, and for SQL sources whether the
// definitions, the rows or both are written; plus whether a run is going and how the
// last one failed.
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvel {

struct BackupSheetState {
  BackupSheetState(std::string name, std::vector<std::string> offered, bool hasStructureChoice);

  std::string name;
  std::vector<std::string> offered;  // in the order shown
  std::set<std::string> selected;    // all offered at the start
  bool hasStructureChoice;           // SQL sources: structure and data can be chosen
  bool includeStructure = true;
  bool includeData = true;
  bool isRunning = false;
  std::optional<std::string> status;  // the last failure

  // Not while running; a name that is not blank, something selected, and (SQL) at least
  // one of structure and data.
  bool canCreate() const;
  // The selected items in the order offered.
  std::vector<std::string> chosen() const;
  void setSelected(const std::string& item, bool on);
  void selectAll();
  void deselectAll() { selected.clear(); }
};

}  // namespace orvel
