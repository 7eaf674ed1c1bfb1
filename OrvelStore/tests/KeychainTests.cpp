// The keychain service against a real GNOME Keyring (scripts/test-services start DIR).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "OrvelStore/KeychainService.h"

namespace orvel {
namespace {

using Kind = KeychainService::SecretKind;

// Each test gets a fresh random profile, so its items cannot collide with those of another test or
// of an earlier run on the same keyring.
class Keychain : public ::testing::Test {
 protected:
  void SetUp() override {
    // A desktop session usually has a bus address already. Asking for the second variable as well
    // keeps the tests from running against whatever keyring that session happens to offer.
    for (const char* variable : {"DBUS_SESSION_BUS_ADDRESS", "DIZUVAD_TEST_KEYRING"}) {
      const char* value = std::getenv(variable);
      // An empty value counts as missing. A failed assertion in SetUp skips the test body, but
      // TearDown still runs.
      ASSERT_TRUE(value && *value) << variable << " is not set: run scripts/test-services start DIR and source DIR/env";
    }
  }
  // This runs after a failed test too. It covers `profile` only, so a test that saves under
  // another id has to delete those secrets itself.
  void TearDown() override { KeychainService::deleteSecrets(profile); }

  Uuid profile = Uuid::random();
};

// What secret-tool finds under the service name, none when it finds nothing.
std::optional<std::string> secretToolLookup(const std::string& service) {
  // The name is placed between single quotes unescaped, so it must not contain one. Names from
  // serviceName() consist of a fixed prefix, dots and the id's hex digits and dashes.
  std::string command = "secret-tool lookup service '" + service + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  int status = ::pclose(pipe);
  // secret-tool exits with a non-zero status when it finds nothing, which is what tells a missing
  // item from an empty secret. The output is not trimmed, so callers compare it byte for byte.
  if (status != 0) return std::nullopt;
  return out;
}

bool secretToolStore(const std::string& service, const std::string& secret) {
  // The secret goes in through standard input rather than the command line, so it needs no shell
  // quoting. The only attribute given is the service.
  std::string command = "secret-tool store --label=test service '" + service + "'";
  FILE* pipe = ::popen(command.c_str(), "w");
  if (!pipe) return false;
  std::fwrite(secret.data(), 1, secret.size(), pipe);
  // pclose waits for the tool to end, so when this returns true the item is already stored.
  return ::pclose(pipe) == 0;
}

// The label secret-tool shows for the item of the service, empty when none.
std::string secretToolLabel(const std::string& service) {
  // Both output streams are joined, so the label is found whichever of them it is printed to.
  std::string command = "secret-tool search service '" + service + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  auto at = out.find("label = ");
  if (at == std::string::npos) return {};
  // Skips the eight characters of "label = ". If no line break follows, find gives npos, the
  // length stays larger than the rest, and substr stops at the end of the text.
  at += 8;
  return out.substr(at, out.find('\n', at) - at);
}

// Plain TEST without the fixture, so this runs without a keyring. The id is parsed from upper case
// and must come out in lower case; items are looked up by this exact name, so a changed spelling
// would no longer find those already stored.
TEST(SecretServiceNames, ServiceNamesUseTheKindAndTheLowerCaseId) {
  auto id = *Uuid::parse("0F3C9A6E-1B2D-4E5F-8A9B-0C1D2E3F4A5B");
  EXPECT_EQ(KeychainService::serviceName(Kind::database, id), "dev.dizuvad.db.0f3c9a6e-1b2d-4e5f-8a9b-0c1d2e3f4a5b");
  EXPECT_EQ(KeychainService::serviceName(Kind::ssh, id), "dev.dizuvad.ssh.0f3c9a6e-1b2d-4e5f-8a9b-0c1d2e3f4a5b");
  EXPECT_EQ(KeychainService::serviceName(Kind::sshPassphrase, id),
            "dev.dizuvad.sshpp.0f3c9a6e-1b2d-4e5f-8a9b-0c1d2e3f4a5b");
  EXPECT_EQ(KeychainService::serviceName(Kind::elasticsearchAPIKey, id),
            "dev.dizuvad.esapikey.0f3c9a6e-1b2d-4e5f-8a9b-0c1d2e3f4a5b");
}

TEST_F(Keychain, SavesReadsUpdatesAndDeletesTheFourSecretsOfAProfile) {
  // The four secrets all differ, so a mix-up of kinds would show. The first has a non-ASCII letter
  // and dollar signs, which must survive unchanged.
  const std::pair<Kind, std::string> secrets[] = {
      {Kind::database, "db-pä$$"}, {Kind::ssh, "ssh pw"}, {Kind::sshPassphrase, "phrase"}, {Kind::elasticsearchAPIKey, "k"}};
  for (const auto& [kind, secret] : secrets) {
    // A secret that was never saved reads as none; it is not reported as an error.
    EXPECT_EQ(KeychainService::readPassword(kind, profile), std::nullopt);
    ASSERT_TRUE(KeychainService::savePassword(secret, kind, profile));
  }
  for (const auto& [kind, secret] : secrets) {
    EXPECT_EQ(KeychainService::readPassword(kind, profile), secret);
    // Read back through a separate program as well, so that the service name and the stored bytes
    // are checked independently of KeychainService's own reading.
    EXPECT_EQ(secretToolLookup(KeychainService::serviceName(kind, profile)), secret);
  }
  // Updating replaces the one item.
  ASSERT_TRUE(KeychainService::savePassword("new-db", Kind::database, profile));
  EXPECT_EQ(KeychainService::readPassword(Kind::database, profile), "new-db");
  EXPECT_EQ(secretToolLookup(KeychainService::serviceName(Kind::database, profile)), "new-db");
  EXPECT_TRUE(KeychainService::deletePassword(Kind::database, profile));
  EXPECT_EQ(secretToolLookup(KeychainService::serviceName(Kind::database, profile)), std::nullopt);

  // The database secret is already gone at this point, and its absence must not keep the other
  // three from being deleted.
  KeychainService::deleteSecrets(profile);
  for (const auto& [kind, secret] : secrets) {
    EXPECT_EQ(KeychainService::readPassword(kind, profile), std::nullopt);
    EXPECT_EQ(secretToolLookup(KeychainService::serviceName(kind, profile)), std::nullopt);
  }
  // Deleting something that does not exist returns false, while the deletion of an existing item
  // above returns true.
  EXPECT_FALSE(KeychainService::deletePassword(Kind::ssh, profile));
}

TEST_F(Keychain, ProfilesKeepSeparateSecrets) {
  auto other = Uuid::random();
  ASSERT_TRUE(KeychainService::savePassword("mine", Kind::database, profile));
  ASSERT_TRUE(KeychainService::savePassword("theirs", Kind::database, other));
  // Shows that deletion stays within one profile, and also cleans up after `other`, which TearDown
  // does not know about.
  KeychainService::deleteSecrets(other);
  EXPECT_EQ(KeychainService::readPassword(Kind::database, profile), "mine");
  EXPECT_EQ(KeychainService::readPassword(Kind::database, other), std::nullopt);
}

TEST_F(Keychain, AnItemMadeByAnotherToolIsFoundAndUpdatedInPlace) {
  auto service = KeychainService::serviceName(Kind::ssh, profile);
  // The item made here has a foreign label and no attribute but the service, so reading and
  // updating must find it by the service name alone.
  ASSERT_TRUE(secretToolStore(service, "from-secret-tool"));
  EXPECT_EQ(KeychainService::readPassword(Kind::ssh, profile), "from-secret-tool");
  ASSERT_TRUE(KeychainService::savePassword("changed", Kind::ssh, profile));
  EXPECT_EQ(secretToolLookup(service), "changed");
  EXPECT_TRUE(KeychainService::deletePassword(Kind::ssh, profile));
  EXPECT_EQ(secretToolLookup(service), std::nullopt);  // no second item was left behind
}

// Keyring managers show a readable label; the item is still found by the profile's id alone,
// and a renamed profile's item takes the new name.
TEST_F(Keychain, ItemsCarryTheProfilesNameAsTheirLabel) {
  // A label is built from a fixed prefix, the connection's name and words for the kind of secret;
  // an empty name is replaced by "unnamed connection".
  EXPECT_EQ(KeychainService::itemLabel(Kind::database, "Shop"), "DizuvAD: Shop password");
  EXPECT_EQ(KeychainService::itemLabel(Kind::sshPassphrase, "Shop"), "DizuvAD: Shop SSH key passphrase");
  EXPECT_EQ(KeychainService::itemLabel(Kind::ssh, ""), "DizuvAD: unnamed connection SSH password");
  auto service = KeychainService::serviceName(Kind::database, profile);
  ASSERT_TRUE(KeychainService::savePassword("pw", Kind::database, profile, KeychainService::itemLabel(Kind::database, "Shop")));
  EXPECT_EQ(secretToolLabel(service), "DizuvAD: Shop password");
  EXPECT_EQ(secretToolLookup(service), "pw");
  // The service name is the same as before, so this save changes the secret and the label of the
  // existing item instead of adding a second one.
  ASSERT_TRUE(KeychainService::savePassword("pw2", Kind::database, profile,
                                            KeychainService::itemLabel(Kind::database, "Shop (live)")));
  EXPECT_EQ(secretToolLabel(service), "DizuvAD: Shop (live) password");
  EXPECT_EQ(KeychainService::readPassword(Kind::database, profile), "pw2");
}

// The fields stand in the order database, SSH, passphrase, API key. The second save replaces "ssh"
// and adds "pp"; its two missing fields leave "db" and "api" as they were, giving db, ssh2, pp,
// api.
TEST_F(Keychain, SecretsAreSavedAndReadAsOneSetWithBlanksKeepingTheStoredValue) {
  ASSERT_TRUE(KeychainService::saveSecrets({"db", "ssh", std::nullopt, "api"}, profile));
  ASSERT_TRUE(KeychainService::saveSecrets({std::nullopt, "ssh2", "pp", std::nullopt}, profile));
  EXPECT_EQ(KeychainService::readSecrets(profile), (ConnectionSecrets{"db", "ssh2", "pp", "api"}));
}

}  // namespace
}  // namespace orvel
