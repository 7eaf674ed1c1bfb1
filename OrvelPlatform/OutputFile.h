#pragma once
// A file opened for writing, created or emptied first. Writes go to the current end one
// after another; a failed open or write throws std::filesystem::filesystem_error naming
// the file. Closed when destroyed; a failure of the close is ignored. A private file
// (`ownerOnly`) is readable and writable by its owner alone from the moment it exists,
// an emptied one included.
#include <filesystem>
#include <string_view>

namespace orvel {

class OutputFile {
 public:
  explicit OutputFile(const std::filesystem::path& path, bool ownerOnly = false);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view bytes);
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace orvel
