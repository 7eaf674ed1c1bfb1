/*
 * Appends to, replaces or reads a file in one call each, reporting failure through the return
 * value. Every open goes through one helper that adds the flags against symbolic links and against
 * leaking the descriptor into executed programs.
 */
#include "OrvelPlatform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvel::files {

namespace {

int openPrivate(const std::filesystem::path& file, int flags) {
  if (file.empty()) return -1;
  // The mode counts only when O_CREAT makes the file; one that exists keeps the mode it has.
  return ::open(file.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool writeTo(const std::filesystem::path& file, int flags, std::string_view bytes) {
  const int fd = openPrivate(file, flags);
  if (fd < 0) return false;
  const bool written = writeAll(fd, bytes);
  ::close(fd);
  return written;
}

}  // namespace

bool appendPrivate(const std::filesystem::path& file, std::string_view bytes) {
  return writeTo(file, O_WRONLY | O_APPEND | O_CREAT, bytes);
}

// Without O_CREAT a missing file makes this return false instead of creating it.
bool replacePrivate(const std::filesystem::path& file, std::string_view bytes) {
  return writeTo(file, O_WRONLY | O_TRUNC, bytes);
}

std::optional<std::string> readPrivateIfLarger(const std::filesystem::path& file, std::uintmax_t threshold) {
  const int fd = openPrivate(file, O_RDONLY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Asks the open descriptor, not the path, so the size belongs to the file that is read. A size
  // equal to the threshold gives none.
  if (::fstat(fd, &st) != 0 || static_cast<std::uintmax_t>(st.st_size) <= threshold) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  // Reads to the end of the file; the size above is only a reservation, so bytes appended
  // meanwhile are included.
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace orvel::files
