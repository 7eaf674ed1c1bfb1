#pragma once
// Where a running window waits for the files that later starts of the program hand it, so
// that one store is worked on by one process. The place is a local socket in a folder
// private to the user, so the folder alone keeps other users out; the peer's user is
// checked again on every connection.
#include <filesystem>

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

}  // namespace orvel::instance
