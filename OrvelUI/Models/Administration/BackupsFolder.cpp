/*
 * Maps a connection's key to its folder, lists the backups found in a folder and screens names and
 * paths meant for it. directory() takes its last path part from folderName() and touches the disk
 * to create it, while list() only reads. entryName() and holds() work on text alone. No state is
 * kept between calls.
 */
#include "OrvelUI/Models/Administration/BackupsFolder.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <system_error>

#include "OrvelCore/BackupService.h"
#include "OrvelPlatform/AppPaths.h"

namespace orvel {
namespace fs = std::filesystem;

std::string BackupsFolder::folderName(const std::string& key) {
  std::string out;
  std::int32_t i = 0, length = static_cast<std::int32_t>(key.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(key.data());
  while (i < length) {
    std::int32_t start = i;
    UChar32 c;
    // Moves i past one whole character and makes c negative for malformed UTF-8, so a bad sequence
    // becomes "_" while a letter of several bytes is copied whole. "a/b:1" gives "a_b_1".
    U8_NEXT(bytes, i, length, c);
    bool keep = c >= 0 && (u_isalpha(c) || u_isdigit(c) || c == '-' || c == '_' || c == '.');
    if (keep) {
      out.append(key, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    } else {
      out += '_';
    }
  }
  return out.empty() ? "default" : out;
}

fs::path BackupsFolder::directory(const std::string& key) {
  fs::path root;
  try {
    root = paths::dataDirectory() / "backups";
  } catch (...) {
    root = fs::temp_directory_path() / "DizuvAD" / "backups";
  }
  fs::path folder = root / folderName(key);
  // Backups are whole database dumps: their folders are the user's alone. A folder that
  // cannot be made shows as a failure of the backup that writes into it.
  try {
    paths::createPrivateDirectory(folder);
  } catch (const std::exception&) {
  }
  return folder;
}

std::vector<BackupFile> BackupsFolder::list(const fs::path& folder) {
  std::vector<BackupFile> found;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return found;
  for (const auto& entry : it) {
    std::error_code e;
    BackupFile file;
    file.url = entry.path();
    if (entry.is_regular_file(e)) {
      std::string extension = entry.path().extension().string();
      std::transform(extension.begin(), extension.end(), extension.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (extension != ".sql") continue;
      file.isPartial = BackupService::isPartialFile(entry.path());
    } else if (entry.is_directory(e)) {
      // A folder without a manifest is passed over, so an unrelated subfolder does not show as a
      // backup.
      if (!fs::is_regular_file(entry.path() / "manifest.json", e)) continue;
      file.isBundle = true;
    } else {
      continue;
    }
    auto time = fs::last_write_time(entry.path(), e);
    // File times use their own clock and are converted to system time before they can be stored as
    // a date; an unreadable time becomes the minimum, which sorts last.
    if (!e) file.modified = std::chrono::time_point_cast<StoreDate::duration>(std::chrono::file_clock::to_sys(time));
    else file.modified = StoreDate::min();
    found.push_back(std::move(file));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const BackupFile& a, const BackupFile& b) { return a.modified > b.modified; });
  return found;
}

std::string BackupsFolder::entryName(const std::string& typed) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t begin = 0, end = typed.size();
  while (begin < end && isBlank(typed[begin])) ++begin;
  while (end > begin && isBlank(typed[end - 1])) --end;
  std::string name = typed.substr(begin, end - begin);
  for (char& c : name) {
    auto u = static_cast<unsigned char>(c);
    // Runs after the trim, so "a" with a newline at its end becomes "a_". The unsigned value keeps
    // UTF-8 bytes of 0x80 and up from counting as below 0x20.
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) c = '_';
  }
  if (name == "." || name == "..") return {};
  return name;
}

bool BackupsFolder::holds(const fs::path& folder, const fs::path& entry) {
  // Normalizing is textual and follows no links: "/b/x/../y" counts as "/b/y", directly in "/b".
  fs::path parent = entry.lexically_normal().parent_path();
  fs::path home = folder.lexically_normal();
  if (!home.empty() && home.filename().empty()) home = home.parent_path();  // a trailing separator
  auto name = entry.lexically_normal().filename();
  // The folder itself written as "/b/" also has the parent "/b"; its empty name rules it out.
  return parent == home && !name.empty() && name != "." && name != "..";
}

}  // namespace orvel
