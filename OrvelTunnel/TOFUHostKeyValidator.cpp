#include "OrvelTunnel/TOFUHostKeyValidator.h"

#include <memory>

#include "OrvelDriverKit/DriverError.h"

namespace orvel {

TOFUHostKeyValidator::TOFUHostKeyValidator(KnownHostsStore& store, std::string host, int port)
    : store_(store), host_(std::move(host)), port_(port) {}

bool TOFUHostKeyValidator::validate(const std::string& presentedFingerprint) {
  KnownHostsStore::Decision decision = store_.evaluate(host_, port_, presentedFingerprint);
  if (decision.kind != KnownHostsStore::Decision::Kind::mismatch) return true;
  std::lock_guard guard(lock_);
  capturedMismatch_ = HostKeyMismatch{decision.stored, presentedFingerprint};
  return false;
}

bool TOFUHostKeyValidator::validate(ssh_session session) { return validate(fingerprint(session)); }

std::optional<HostKeyMismatch> TOFUHostKeyValidator::capturedMismatch() const {
  std::lock_guard guard(lock_);
  return capturedMismatch_;
}

std::string TOFUHostKeyValidator::fingerprint(ssh_session session) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session, &key) != SSH_OK || key == nullptr)
    throw DriverError::connectionFailed("SSH: the server presented no host key");
  std::unique_ptr<ssh_key_struct, decltype(&ssh_key_free)> owned(key, ssh_key_free);
  char* base64 = nullptr;
  if (ssh_pki_export_pubkey_base64(key, &base64) != SSH_OK || base64 == nullptr)
    throw DriverError::connectionFailed("SSH: cannot encode the server's host key");
  std::string line = std::string(ssh_key_type_to_char(ssh_key_type(key))) + " " + base64;
  ssh_string_free_char(base64);
  return KnownHostsStore::fingerprintOfPublicKeyLine(line);
}

}  // namespace orvel
