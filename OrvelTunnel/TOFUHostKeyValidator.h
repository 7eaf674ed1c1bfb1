#pragma once
// Trust-on-first-use check of an SSH server's host key against a KnownHostsStore, for
// one connection attempt. The host and port are the SSH server's, never the database's.
#include <libssh/libssh.h>

#include <mutex>
#include <optional>
#include <string>

#include "OrvelTunnel/KnownHostsStore.h"

namespace orvel {

struct HostKeyMismatch {
  std::string stored;
  std::string presented;
};

class TOFUHostKeyValidator {
 public:
  TOFUHostKeyValidator(KnownHostsStore& store, std::string host, int port);

  // True when the fingerprint is trusted or was just recorded; false on a mismatch,
  // whose details capturedMismatch() then gives. Store failures throw DriverError.
  bool validate(const std::string& presentedFingerprint);
  // The same for the host key of a connected session.
  bool validate(ssh_session session);

  std::optional<HostKeyMismatch> capturedMismatch() const;

  // The fingerprint of the session's host key (KnownHostsStore form).
  static std::string fingerprint(ssh_session session);

 private:
  KnownHostsStore& store_;
  std::string host_;
  int port_;
  mutable std::mutex lock_;
  std::optional<HostKeyMismatch> capturedMismatch_;
};

}  // namespace orvel
