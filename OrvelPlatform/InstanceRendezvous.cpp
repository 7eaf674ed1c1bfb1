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

fs::path socketPath() {
  auto folder = paths::privateTemporaryDirectory() / "DizuvAD";
  paths::createPrivateDirectory(folder);
  // The socket is only as private as its folder: an existing one must be ours and closed.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 0077) != 0)
    throw std::runtime_error("Folder " + folder.string() + " is not private to this user");
  auto key = paths::dataDirectory().lexically_normal().string() + '\n' +
             paths::configDirectory().lexically_normal().string();
  return folder / (nameDigest(key) + ".sock");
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

std::optional<InstanceLock> InstanceLock::tryTake(const fs::path& socket) {
  auto file = socket;
  file += ".lock";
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
