#include "OrvelPlatform/InstanceRendezvous.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "OrvelPlatform/AppPaths.h"
#include "OrvelPlatform/Crypto.h"

namespace orvel::instance {

namespace fs = std::filesystem;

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
  return folder / (crypto::hexLower(crypto::sha256(key)).substr(0, 16) + ".sock");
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

}  // namespace orvel::instance
