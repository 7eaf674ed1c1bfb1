#include "OrvelPlatform/InstanceRendezvous.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "OrvelPlatform/AppPaths.h"

namespace orvel::instance {

namespace fs = std::filesystem;

namespace {
// A fixed 64-bit digest (FNV-1a) of `text`, as 16 hex digits. The name needs no more: the
// folder keeps other users out, and the lock decides which window works on the store. A
// digest through the crypto library initialised that library at every start, which kept
// more than 2 MB resident in the idle window for a name.
std::string nameDigest(std::string_view text) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (unsigned char c : text) hash = (hash ^ c) * 0x100000001B3ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}
}  // namespace

namespace {
// A socket's address holds 108 bytes; binding it privately makes a folder of a few more
// characters beside the socket, whose address must fit as well.
constexpr std::size_t kLongestSocketPath = 90;

// `folder`, made 0700 when missing; an existing one must be ours and closed to others,
// since the socket is only as private as its folder.
bool isPrivateFolder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 0077) == 0;
}
}  // namespace

fs::path lockPath() {
  auto folder = paths::dataDirectory();
  paths::createPrivateDirectory(folder);
  return folder / "instance.lock";
}

fs::path socketPath() {
  const auto lock = lockPath();
  const int descriptor = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) throw std::runtime_error("Cannot open " + lock.string() + ": " + std::strerror(errno));
  struct stat st {};
  const bool known = ::fstat(descriptor, &st) == 0;
  ::close(descriptor);
  if (!known) throw std::runtime_error("Cannot read " + lock.string() + ": " + std::strerror(errno));
  const auto name = nameDigest(std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino)) + ".sock";
  auto folder = paths::privateTemporaryDirectory() / "DizuvAD";
  paths::createPrivateDirectory(folder);
  if (!isPrivateFolder(folder))
    throw std::runtime_error("Folder " + folder.string() + " is not private to this user");
  if ((folder / name).string().size() <= kLongestSocketPath) return folder / name;
  // A runtime folder with a long path: a short private folder of our own instead.
  const fs::path shortFolder = fs::path("/tmp") / ("dizuvad-" + std::to_string(::getuid()));
  if (!isPrivateFolder(shortFolder) || !isPrivateFolder(shortFolder / "DizuvAD"))
    throw std::runtime_error("Folder " + folder.string() + " is too long for a socket, and " + shortFolder.string() +
                             " is not private to this user");
  return shortFolder / "DizuvAD" / name;
}

void restrictToUser(const fs::path& socket) {
  struct stat st {};
  if (::lstat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) return;
  ::chmod(socket.c_str(), 0600);
}

bool peerIsThisUser(int descriptor) {
  struct ucred peer {};
  socklen_t size = sizeof peer;
  if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) return false;
  return peer.uid == ::getuid();
}

std::optional<InstanceLock> InstanceLock::tryTake(const fs::path& file) {
  const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) throw std::runtime_error("Cannot open " + file.string() + ": " + std::strerror(errno));
  int result;
  do {
    result = ::flock(descriptor, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return InstanceLock(descriptor);
  const int error = errno;
  ::close(descriptor);
  if (error == EWOULDBLOCK) return std::nullopt;
  throw std::runtime_error("Cannot lock " + file.string() + ": " + std::strerror(error));
}

void InstanceLock::publish(const fs::path& socket) {
  const auto text = socket.string() + '\n';
  // One write of a few bytes from the start: a reader sees the whole line or none of it.
  if (::ftruncate(descriptor_, 0) == 0) (void)!::pwrite(descriptor_, text.data(), text.size(), 0);
}

std::optional<fs::path> InstanceLock::published(const fs::path& file) {
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return std::nullopt;
  char buffer[4096];
  const auto size = ::pread(descriptor, buffer, sizeof buffer, 0);
  ::close(descriptor);
  if (size <= 1 || buffer[size - 1] != '\n') return std::nullopt;
  return fs::path(std::string(buffer, static_cast<std::size_t>(size - 1)));
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (descriptor_ >= 0) ::close(descriptor_);  // closing lets the lock go
}

}  // namespace orvel::instance
