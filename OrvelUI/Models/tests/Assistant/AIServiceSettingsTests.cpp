// The agent service's address in the user defaults and its token in the real keychain of
// scripts/test-services.
#include <gtest/gtest.h>

#include <cstdlib>

#include "OrvelAI/tests/ToolTestSupport.h"
#include "OrvelPlatform/UserDefaults.h"
#include "OrvelUI/Models/Assistant/AIServiceSettings.h"

namespace orvel {
namespace {

// Checks the two places AIServiceSettings writes to: the address goes into a defaults file in a
// temporary folder, the token into the keychain. The address cases run in order on one settings
// object, so each refused URL is compared with what an earlier case stored. The token test depends
// on environment variables that its SetUp insists on.
TEST(AIServiceAddress, OnlyHttpsOrThisMachineIsKept) {
  tooltest::TempFolder folder;
  UserDefaults defaults(folder.path() / "defaults.json");
  AIServiceSettings settings(defaults);
  EXPECT_EQ(settings.baseURL(), AIServiceSettings::defaultBaseURL);
  struct Case {
    const char* url;
    bool kept;
    const char* stored;
  } cases[] = {{"https://agent.example.com/api", true, "https://agent.example.com/api/"},
               {" http://127.0.0.1:8080 ", true, "http://127.0.0.1:8080/"},
               {"http://agent.example.com/", false, nullptr},
               {"ftp://agent.example.com/", false, nullptr},
               {"https://", false, nullptr},
               {"", false, nullptr}};
  for (const auto& c : cases) {
    auto before = settings.baseURL();
    auto error = settings.setBaseURL(c.url);
    EXPECT_EQ(!error.has_value(), c.kept) << c.url;
    EXPECT_EQ(settings.baseURL(), c.kept ? std::string(c.stored) : before) << c.url;
  }
}

class WorkspaceKeychainAIToken : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* variable : {"DBUS_SESSION_BUS_ADDRESS", "DIZUVAD_TEST_KEYRING"}) {
      const char* value = std::getenv(variable);
      ASSERT_TRUE(value && *value) << variable << " is not set: run scripts/test-services start DIR and source DIR/env";
    }
  }
};

TEST_F(WorkspaceKeychainAIToken, TheTokenIsReadFromTheKeychainAtEveryRequest) {
  tooltest::TempFolder folder;
  UserDefaults defaults(folder.path() / "defaults.json");
  AIServiceSettings settings(defaults);
  // Made before any token is stored, yet it returns "secret-1" and then "secret-2", so it can't be
  // holding a copy.
  auto provider = AIServiceSettings::tokenProvider();
  ASSERT_FALSE(settings.setToken("secret-1"));
  EXPECT_TRUE(settings.hasToken());
  EXPECT_EQ(provider.currentToken(), "secret-1");
  ASSERT_FALSE(settings.setToken("secret-2"));
  EXPECT_EQ(provider.currentToken(), "secret-2");
  // An empty token clears the entry: the call succeeds, hasToken() turns false and the provider
  // gives an empty string.
  ASSERT_FALSE(settings.setToken(""));
  EXPECT_FALSE(settings.hasToken());
  EXPECT_EQ(provider.currentToken(), "");
  EXPECT_EQ(defaults.value(AIServiceSettings::tokenService), std::nullopt) << "never in the defaults";
}

}  // namespace
}  // namespace orvel
