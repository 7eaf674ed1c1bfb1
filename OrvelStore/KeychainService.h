#pragma once
// Every connection secret lives in the keychain and only there: one item per secret,
// service "dev.dizuvad.<kind>.<lower-case profile UUID>", no account.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "OrvelPlatform/RawEnum.h"
#include "OrvelPlatform/Uuid.h"
#include "OrvelStore/ConnectionSecrets.h"

namespace orvel {

class KeychainService {
 public:
  enum class SecretKind { database, ssh, sshPassphrase, elasticsearchAPIKey };

  KeychainService() = delete;

  // "dev.dizuvad.db.0f3c…": the item's service attribute.
  static std::string serviceName(SecretKind kind, const Uuid& profileID);

  // What a secret of the kind is called: "password", "SSH password", "SSH key passphrase",
  // "API key".
  static std::string secretName(SecretKind kind);
  // The item's label that keyring managers show: "DizuvAD: <profile name> password". The
  // item is still found by its service attribute alone, which names the profile's id.
  static std::string itemLabel(SecretKind kind, const std::string& profileName);

  // None when absent or when the keychain cannot be read; never throws.
  static std::optional<std::string> readPassword(SecretKind kind, const Uuid& profileID);
  // Updates the item, or adds it when missing; false when the keychain refused.
  // A new item is labelled `label`, or with its service name when none is given.
  static bool savePassword(const std::string& secret, SecretKind kind, const Uuid& profileID,
                           const std::string& label = {});
  // True when an item was deleted.
  static bool deletePassword(SecretKind kind, const Uuid& profileID);
  // Deletes the items of all four kinds.
  static void deleteSecrets(const Uuid& profileID);

  // All four secrets of a profile.
  static ConnectionSecrets readSecrets(const Uuid& profileID);
  // Writes each secret that is present; an absent one leaves its stored item as it is.
  // False when any write failed.
  static bool saveSecrets(const ConnectionSecrets& secrets, const Uuid& profileID);
};

template <>
struct RawEnumCases<KeychainService::SecretKind> {
  using K = KeychainService::SecretKind;
  static constexpr std::array<std::pair<K, std::string_view>, 4> table{{
      {K::database, "db"},
      {K::ssh, "ssh"},
      {K::sshPassphrase, "sshpp"},
      {K::elasticsearchAPIKey, "esapikey"},
  }};
};

}  // namespace orvel
