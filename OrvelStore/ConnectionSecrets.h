#pragma once
// The secrets of one connection profile as typed in the connection sheet or read from
// the keychain; each none when blank or not stored. Kept in memory only.
#include <optional>
#include <string>

namespace orvel {

struct ConnectionSecrets {
  std::optional<std::string> dbPassword;
  std::optional<std::string> sshPassword;
  std::optional<std::string> sshPassphrase;
  std::optional<std::string> elasticsearchAPIKey;

  bool operator==(const ConnectionSecrets&) const = default;
};

}  // namespace orvel
