#pragma once
// Where a running window waits for the files that later starts of the program hand it, so
// that one store is worked on by one process. The place is a local socket in a folder
// private to the user, so the folder alone keeps other users out; the peer's user is
// checked again on every connection.
#include <filesystem>
#include <optional>

namespace orvel::instance {

// The file whose lock says which window works on this user's store: "instance.lock" beside
// the store in the data folder (made private when missing). A lock is held on the file
// itself, so every name the folder is reached by (a link, a path with "..") meets the same
// lock, whatever the runtime folder.
std::filesystem::path lockPath();

// The socket of the window working on this user's store, named by a digest of what the
// lock file is (its device and inode), so that every name of the store gives the same
// socket and the path stays short: in the folder "DizuvAD" (0700) of the private temporary
// folder, or of a private folder of our own under /tmp when that path would be too long for
// a socket's address. Creates the folder; throws std::runtime_error when no private one can
// be had (an existing folder of another user, or open to others) or none is short enough.
std::filesystem::path socketPath();

// Makes the socket file readable and writable by the user alone (0600); a link or a file
// of another user is left as it is.
void restrictToUser(const std::filesystem::path& socket);

// Whether the process at the other end of the connected local socket `descriptor` runs as
// this user; false when that cannot be told.
bool peerIsThisUser(int descriptor);

// The claim on the store, held by the running window for as long as it runs: an exclusive
// flock on the lock file. Unlike the socket, which binding a new one replaces by a rename, a
// lock cannot be taken over while its holder lives, and the system lets it go however the
// holder ends. The holder writes the socket it listens on into the file, so that a start
// whose runtime folder differs from the window's still finds it.
class InstanceLock {
 public:
  // The lock on `file` (made 0600 when missing), or none when another process holds it.
  // Throws std::runtime_error when the file cannot be opened.
  static std::optional<InstanceLock> tryTake(const std::filesystem::path& file);
  // Says in the lock file which socket the holder listens on.
  void publish(const std::filesystem::path& socket);
  // The socket the holder of the lock `file` said it listens on; none when it said nothing.
  static std::optional<std::filesystem::path> published(const std::filesystem::path& file);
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
