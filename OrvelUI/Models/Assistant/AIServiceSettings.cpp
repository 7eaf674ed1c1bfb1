/*
 * Keeps the service address in user defaults and the token in the secret store. Reading a token
 * turns a store failure into "no token", while writing one reports the failure as text for the
 * user.
 */
#include "OrvelUI/Models/Assistant/AIServiceSettings.h"

#include "OrvelAI/AIClient.h"
#include "OrvelPlatform/UserDefaults.h"
#include "OrvelStore/SecretStore.h"

namespace orvel {
namespace {

std::optional<std::string> readToken() {
  try {
    return secretstore::lookup(AIServiceSettings::tokenService);
  } catch (const SecretStoreError&) {
    return std::nullopt;
  }
}

}  // namespace

std::string AIServiceSettings::baseURL() const {
  // An empty stored value counts as unset and falls back to the default.
  auto stored = defaults_.stringValue(baseURLKey);
  return stored.empty() ? defaultBaseURL : stored;
}

std::optional<std::string> AIServiceSettings::setBaseURL(const std::string& url) {
  std::string address = url;
  while (!address.empty() && std::isspace(static_cast<unsigned char>(address.back()))) address.pop_back();
  address.erase(0, address.find_first_not_of(" \t"));
  if (!AIClient::isAllowedServiceAddress(address) || address.find("://") + 3 >= address.size())
    return "The agent service address must start with https:// (or http:// for this machine only).";
  if (address.back() != '/') address += '/';
  defaults_.set(baseURLKey, address);
  return std::nullopt;
}

bool AIServiceSettings::hasToken() const { return readToken().has_value(); }

std::optional<std::string> AIServiceSettings::setToken(const std::string& token) {
  try {
    if (token.empty())
      secretstore::clear(tokenService);
    else
      secretstore::store(tokenService, "DizuvAD agent service token", token);
    return std::nullopt;
  } catch (const SecretStoreError& error) {
    return std::string("The token could not be stored in the keyring: ") + error.what();
  }
}

AIServiceTokenProvider AIServiceSettings::tokenProvider() {
  return {[] { return readToken().value_or(""); }, [] {}};
}

}  // namespace orvel
