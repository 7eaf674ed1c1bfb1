/*
 * Writes bytes to a file straight through its descriptor, with no buffer in between, and turns a
 * failed open, mode change or write into an exception. The constructor either leaves an open
 * descriptor or throws.
 */
#include "OrvelPlatform/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orvel {

OutputFile::OutputFile(const std::filesystem::path& path, bool ownerOnly) : path_(path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, ownerOnly ? 0600 : 0666);
  if (fd_ < 0)
    throw std::filesystem::filesystem_error("Cannot open the file for writing", path,
                                            std::error_code(errno, std::generic_category()));
  // A file that was there already keeps its mode through O_TRUNC.
  if (ownerOnly && ::fchmod(fd_, 0600) != 0) {
    // Saved first, because close may overwrite errno. The close is done here since no destructor
    // runs after a constructor throws.
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    throw std::filesystem::filesystem_error("Cannot make the file private", path,
                                            std::error_code(error, std::generic_category()));
  }
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

void OutputFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // May take fewer bytes than offered: if 4096 of 10000 are taken, the next round offers the
    // other 5904.
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw std::filesystem::filesystem_error("Cannot write to the file", path_,
                                              std::error_code(errno, std::generic_category()));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace orvel
