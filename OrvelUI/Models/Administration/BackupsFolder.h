#pragma once
// The folder of one connection's backups and what counts as a backup in it.
#include <filesystem>
#include <string>
#include <vector>

#include "OrvelStore/StoredValue.h"

namespace orvel {

struct BackupFile {
  std::filesystem::path url;
  StoreDate modified{};  // the content modification date; the distant past when unknown
  bool isBundle = false;  // a folder holding "manifest.json"
  // A SQL backup left under its partial name: it failed or was cut short, so it does not
  // hold everything it was meant to.
  bool isPartial = false;
  bool operator==(const BackupFile&) const = default;
};

class BackupsFolder {
 public:
  BackupsFolder() = delete;
  // "backups/" in the application's data folder, followed by the key with every
  // character other than letters, digits, "-", "_" and "." replaced by "_" ("default"
  // when nothing is left). Created with its parents; a failure to create it is ignored.
  static std::filesystem::path directory(const std::string& key);
  // The key as a folder name.
  static std::string folderName(const std::string& key);
  // The ".sql" files (any letter case; partial ones marked) and the folders holding
  // "manifest.json", newest first, equal dates in listing order; an unreadable folder
  // gives none.
  static std::vector<BackupFile> list(const std::filesystem::path& folder);

  // The name a typed backup name is stored under: blanks trimmed from both ends, path
  // separators and control characters replaced by "_". Empty when nothing usable is left
  // ("", "." and ".."), so no name can reach outside the backups folder.
  static std::string entryName(const std::string& typed);
  // Whether `entry` lies directly in `folder` (no "..", no other folder).
  static bool holds(const std::filesystem::path& folder, const std::filesystem::path& entry);
};

}  // namespace orvel
