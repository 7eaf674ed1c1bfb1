#pragma once
// Private keys for SSH public-key login. libssh reads every form in-process (OpenSSH,
// PEM and PKCS#8, encrypted or not), so a passphrase never leaves this process.
#include <libssh/libssh.h>

#include <memory>
#include <optional>
#include <string>

namespace orvel {

class SSHPrivateKey {
 public:
  // Reads the key file named in a profile; "~" at the start means the home folder.
  // Throws DriverError "SSH: cannot read private key at <path as configured>".
  static std::string readFile(const std::string& configuredPath);

  // Parses key text with the optional passphrase (an empty one counts as none).
  // Throws DriverError with the text the user sees when the key cannot be used.
  static SSHPrivateKey load(const std::string& text, const std::optional<std::string>& passphrase);

  ssh_key key() const { return key_.get(); }
  // "ED25519", "RSA", "ECDSA P-256", "ECDSA P-384" or "ECDSA P-521".
  const std::string& typeName() const { return typeName_; }

 private:
  SSHPrivateKey(ssh_key key, std::string typeName) : key_(key, ssh_key_free), typeName_(std::move(typeName)) {}
  std::shared_ptr<ssh_key_struct> key_;
  std::string typeName_;
};

}  // namespace orvel
