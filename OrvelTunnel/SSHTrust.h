#pragma once
// Trusting a host key the user has accepted after a changed-key error.
#include <string>

namespace orvel {

struct SSHTrust {
  // Records the fingerprint for host and port in KnownHostsStore::standard(). Throws
  // DriverError when the file cannot be read or written, so a trust never fails silently.
  static void trustHostKey(const std::string& host, int port, const std::string& fingerprint);
};

}  // namespace orvel
