#pragma once
// Where the assistant's agent service is and the token it is reached with. The address is
// a user default; the token lives only in the keychain, read when a request is formed.
#include <optional>
#include <string>

#include "OrvelUI/Models/Assistant/AIPanelController.h"

namespace orvel {

class UserDefaults;

class AIServiceSettings {
 public:
  static constexpr const char* baseURLKey = "orvel.ai.backendURL";
  static constexpr const char* defaultBaseURL = "https://agent.dizuvad.dev/";
  // The keychain item's service name.
  static constexpr const char* tokenService = "dev.dizuvad.ai.token";

  explicit AIServiceSettings(UserDefaults& defaults) : defaults_(defaults) {}

  std::string baseURL() const;
  // None when stored; the text to show when the address is not https (or http to this
  // machine). A path gets its closing slash so that endpoint paths extend it.
  std::optional<std::string> setBaseURL(const std::string& url);

  bool hasToken() const;
  // An empty token removes the stored one. None when stored; otherwise what went wrong.
  std::optional<std::string> setToken(const std::string& token);

  // Reads the keychain on every request; renewing is asking the user, which the panel's
  // settings do, so it does nothing here.
  static AIServiceTokenProvider tokenProvider();

 private:
  UserDefaults& defaults_;
};

}  // namespace orvel
