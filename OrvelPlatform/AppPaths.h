#pragma once
// Where the application keeps its files on this platform.
#include <filesystem>

namespace orvel::paths {

// $XDG_CONFIG_HOME/DizuvAD (default ~/.config/DizuvAD): user settings.
std::filesystem::path configDirectory();
// $XDG_DATA_HOME/DizuvAD (default ~/.local/share/DizuvAD): the store, known hosts, backups.
std::filesystem::path dataDirectory();
// A temporary folder private to the user: $XDG_RUNTIME_DIR when set, else a 0700 folder
// of our own under the system temporary directory (which is shared between users).
// Throws std::runtime_error when no private folder can be had.
std::filesystem::path privateTemporaryDirectory();

// Creates `dir` (and its parents) with mode 0700 when missing; an existing folder is left
// as it is.
void createPrivateDirectory(const std::filesystem::path& dir);

// Makes a tree the application owns private to the user: `path` and every folder below it
// 0700, every file 0600. Symbolic links are neither followed nor changed, and what belongs
// to another user is left as it is. Never throws: a part that cannot be changed stays.
void tightenPrivateTree(const std::filesystem::path& path);

// The data folder, created 0700 when missing and tightened (tightenPrivateTree) when it
// exists: the store, its write-ahead log of the query history and the backups (whole
// database dumps) are for the user alone, as folders of an earlier version may not have been.
// Throws std::runtime_error when the folder cannot be created.
std::filesystem::path privateDataDirectory();

}  // namespace orvel::paths
