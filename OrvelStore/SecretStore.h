#pragma once
// A thin layer over libsecret (the Secret Service: GNOME Keyring, KWallet): one
// generic-password item per secret, found by its attribute `service` alone.
#include <optional>
#include <stdexcept>
#include <string>

namespace orvel {

// The Secret Service could not be reached or refused the request. The message comes
// from libsecret and never holds the secret.
class SecretStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace secretstore {

// The secret of the item whose `service` attribute is `service`; none when there is none.
std::optional<std::string> lookup(const std::string& service);
// Sets the secret of the existing item (removing duplicates, so one item remains), or
// adds an item labelled `label` to the default collection.
void store(const std::string& service, const std::string& label, const std::string& secret);
// Deletes every item of `service`; true when one was deleted.
bool clear(const std::string& service);

}  // namespace secretstore
}  // namespace orvel
