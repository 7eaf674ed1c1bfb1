#pragma once
// The SQL files Debian's server packages ship (PostgreSQL 15's catalogue and extension
// scripts, MariaDB's system tables and sys schema), for tests that read a large corpus of
// the engines' own statements. Header-only test support.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orvel::testing {

inline std::vector<std::filesystem::path> sqlFilesUnder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (it->is_regular_file() && it->path().extension() == ".sql") files.push_back(it->path());
  std::sort(files.begin(), files.end());
  return files;
}

inline std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace orvel::testing
