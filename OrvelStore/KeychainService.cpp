/*
 * Stores, reads and deletes a profile's secrets through the secretstore functions, with
 * serviceName() as the single place that forms an item's key. A SecretStoreError ends here as an
 * empty result or false, so callers see an outcome and not an exception.
 */
#include "OrvelStore/KeychainService.h"

#include "OrvelStore/SecretStore.h"

namespace orvel {

// Saving, reading and deleting must all form the same string, so a change to it, or to the raw
// value of a kind, leaves existing items unreachable.
std::string KeychainService::serviceName(SecretKind kind, const Uuid& profileID) {
  return "dev.dizuvad." + std::string(rawValue(kind)) + "." + profileID.string();
}

std::optional<std::string> KeychainService::readPassword(SecretKind kind, const Uuid& profileID) {
  try {
    return secretstore::lookup(serviceName(kind, profileID));
  } catch (const SecretStoreError&) {
    return std::nullopt;
  }
}

std::string KeychainService::secretName(SecretKind kind) {
  switch (kind) {
    case SecretKind::database: return "password";
    case SecretKind::ssh: return "SSH password";
    case SecretKind::sshPassphrase: return "SSH key passphrase";
    case SecretKind::elasticsearchAPIKey: return "API key";
  }
  // Reached only by a value outside the four enumerators, since every named case returns.
  return "secret";
}

std::string KeychainService::itemLabel(SecretKind kind, const std::string& profileName) {
  return "DizuvAD: " + (profileName.empty() ? std::string("unnamed connection") : profileName) + " " +
         secretName(kind);
}

bool KeychainService::savePassword(const std::string& secret, SecretKind kind, const Uuid& profileID,
                                   const std::string& label) {
  auto service = serviceName(kind, profileID);
  try {
    secretstore::store(service, label.empty() ? service : label, secret);
    return true;
  } catch (const SecretStoreError&) {
    return false;
  }
}

bool KeychainService::deletePassword(SecretKind kind, const Uuid& profileID) {
  try {
    return secretstore::clear(serviceName(kind, profileID));
  } catch (const SecretStoreError&) {
    return false;
  }
}

void KeychainService::deleteSecrets(const Uuid& profileID) {
  // Each result is ignored, so a kind that has no item or fails does not keep the rest from being
  // deleted.
  for (auto kind : allCases<SecretKind>()) deletePassword(kind, profileID);
}

ConnectionSecrets KeychainService::readSecrets(const Uuid& profileID) {
  // The values are matched by position and share one type, so a swapped pair would compile and mix
  // up the secrets.
  return {readPassword(SecretKind::database, profileID), readPassword(SecretKind::ssh, profileID),
          readPassword(SecretKind::sshPassphrase, profileID), readPassword(SecretKind::elasticsearchAPIKey, profileID)};
}

bool KeychainService::saveSecrets(const ConnectionSecrets& secrets, const Uuid& profileID) {
  bool ok = true;
  auto write = [&](const std::optional<std::string>& secret, SecretKind kind) {
    // The save stands before `&& ok` so that it runs even after an earlier failure; the other way
    // round, the first false would skip the remaining writes. A present but empty string is
    // written too.
    if (secret) ok = savePassword(*secret, kind, profileID) && ok;
  };
  write(secrets.dbPassword, SecretKind::database);
  write(secrets.sshPassword, SecretKind::ssh);
  write(secrets.sshPassphrase, SecretKind::sshPassphrase);
  write(secrets.elasticsearchAPIKey, SecretKind::elasticsearchAPIKey);
  return ok;
}

}  // namespace orvel
