#pragma once
// Where a running window waits for the files that later starts of the program hand it, so
// that one store is worked on by one process. The place is a local socket in a folder
// private to the user, so the folder alone keeps other users out; the peer's user is
// checked again on every connection.
#include <filesystem>
#include <optional>

namespace orvel::instance {

// The socket of the window working on this user's store and settings: one per data and
// settings folder (tests run many programs side by side, each with folders of its own),
// named by a digest of the two so the path stays short, in the folder "DizuvAD" (0700) of
// the private temporary folder. Creates that folder; throws std::runtime_error when no
// private one can be had (an existing folder of another user, or open to others).
std::filesystem::path socketPath();

// Makes the socket file readable and writable by the user alone (0600); a link or a file
// of another user is left as it is.
void restrictToUser(const std::filesystem::path& socket);

// Whether the process at the other end of the connected local socket `descriptor` runs as
// this user; false when that cannot be told.
bool peerIsThisUser(int descriptor);

// The claim on the socket's name, held by the running window for as long as it runs: an
// exclusive flock on the file `<socket>.lock` beside the socket. Unlike the socket, which
// binding a new one replaces by a rename, a lock cannot be taken over while its holder
// lives, and the system lets it go however the holder ends.
class InstanceLock {
 public:
  // The lock, or none when another process holds it. Throws std::runtime_error when the
  // lock file cannot be opened.
  static std::optional<InstanceLock> tryTake(const std::filesystem::path& socket);
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int descriptor) : descriptor_(descriptor) {}
  int descriptor_ = -1;
};

}  // namespace orvel::instance
