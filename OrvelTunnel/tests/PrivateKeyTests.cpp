#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>

#include "OrvelDriverKit/DriverError.h"
#include "OrvelTunnel/PrivateKey.h"
#include "TestSupport.h"
#include "OrvelPlatform/testing/ScopedEnvironment.h"

using namespace orvel;
using namespace orvel::test;

namespace {

const std::string kUnreadable =
    "Connection failed: SSH: unreadable private key — expected an OpenSSH key (begins with "
    "“-----BEGIN OPENSSH PRIVATE KEY-----”)";

std::string sshString(const std::string& s) {
  std::string out(4, '\0');
  out[0] = static_cast<char>(s.size() >> 24);
  out[1] = static_cast<char>(s.size() >> 16);
  out[2] = static_cast<char>(s.size() >> 8);
  out[3] = static_cast<char>(s.size());
  return out + s;
}

// An OpenSSH container whose public key names the given type.
std::string openSSHContainerOfType(const std::string& type) {
  std::string body = std::string("openssh-key-v1\0", 15) + sshString("none") + sshString("none") + sshString("") +
                     std::string("\0\0\0\1", 4) + sshString(sshString(type) + sshString("x")) +
                     sshString(std::string(8, '\1'));
  std::string encoded(4 * ((body.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                          reinterpret_cast<const unsigned char*>(body.data()), static_cast<int>(body.size()));
  encoded.resize(static_cast<size_t>(n));
  return "-----BEGIN OPENSSH PRIVATE KEY-----\n" + encoded + "\n-----END OPENSSH PRIVATE KEY-----\n";
}

class PrivateKeys : public ::testing::Test {
 protected:
  TempDir dir;
  std::string generate(const std::string& name, std::vector<std::string> options, const std::string& passphrase = "") {
    auto path = dir.path / name;
    std::vector<std::string> argv = {"ssh-keygen", "-q", "-N", passphrase, "-f", path.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    EXPECT_EQ(run(argv), 0) << name;
    return readFile(path);
  }
};

}  // namespace

TEST_F(PrivateKeys, EveryKindGivesItsResultOrItsError) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> passphrase;
    std::string expected;  // the type name, or the error's description
  };
  const std::string ed = generate("ed", {"-t", "ed25519"});
  const std::string edEncrypted = generate("ed_enc", {"-t", "ed25519"}, "secret-pass");
  const std::string ecdsaEncrypted = generate("ec_enc", {"-t", "ecdsa"}, "secret-pass");
  const std::string rsaPEM = generate("rsa_pem", {"-t", "rsa", "-b", "2048", "-m", "PEM"});
  const std::string rsaPEMEncrypted = generate("rsa_pem_enc", {"-t", "rsa", "-b", "2048", "-m", "PEM"}, "rsa-pass");
  const std::string ecPKCS8 = generate("ec_pkcs8", {"-t", "ecdsa", "-m", "PKCS8"});
  const Case cases[] = {
      {"ed25519", ed, std::nullopt, "ED25519"},
      {"ed25519, passphrase given but not needed", ed, "unused", "ED25519"},
      {"rsa", generate("rsa", {"-t", "rsa", "-b", "2048"}), std::nullopt, "RSA"},
      {"ecdsa 256", generate("ec256", {"-t", "ecdsa", "-b", "256"}), std::nullopt, "ECDSA P-256"},
      {"ecdsa 384", generate("ec384", {"-t", "ecdsa", "-b", "384"}), std::nullopt, "ECDSA P-384"},
      {"ecdsa 521", generate("ec521", {"-t", "ecdsa", "-b", "521"}), std::nullopt, "ECDSA P-521"},
      {"encrypted, right passphrase", edEncrypted, "secret-pass", "ED25519"},
      {"encrypted, wrong passphrase", edEncrypted, "wrong",
       "Connection failed: SSH: could not load the ED25519 private key — check the passphrase"},
      {"encrypted, no passphrase", edEncrypted, std::nullopt,
       "Connection failed: SSH: could not load the ED25519 private key — check the passphrase"},
      {"encrypted, empty passphrase", edEncrypted, "",
       "Connection failed: SSH: could not load the ED25519 private key — check the passphrase"},
      {"encrypted ecdsa, right passphrase", ecdsaEncrypted, "secret-pass", "ECDSA P-256"},
      {"encrypted ecdsa, wrong passphrase", ecdsaEncrypted, "nope",
       "Connection failed: SSH: could not load the ECDSA P-256 private key — check the passphrase"},
      {"rsa PEM", rsaPEM, std::nullopt, "RSA"},
      {"rsa PEM, encrypted", rsaPEMEncrypted, "rsa-pass", "RSA"},
      {"rsa PEM, wrong passphrase", rsaPEMEncrypted, "nope",
       "Connection failed: SSH: could not load the RSA private key — check the passphrase"},
      {"ecdsa PKCS#8", ecPKCS8, std::nullopt, "ECDSA P-256"},
      {"garbage", "this is not a key\n", std::nullopt, kUnreadable},
      {"empty", "", std::nullopt, kUnreadable},
      {"a public key", readFile(dir.path / "ed.pub"), std::nullopt, kUnreadable},
      {"damaged PEM body", "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n", std::nullopt,
       "Connection failed: SSH: could not load the RSA private key — check the passphrase"},
      {"damaged PKCS#8 body", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", std::nullopt,
       "Connection failed: SSH: could not load the private key — check the passphrase"},
      {"unsupported type", openSSHContainerOfType("ssh-dss"), std::nullopt,
       "Connection failed: SSH: ssh-dss keys aren't supported yet — use an ed25519, RSA, or ECDSA key"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = SSHPrivateKey::load(c.text, c.passphrase).typeName();
    } catch (const DriverError& e) {
      got = e.description();
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST_F(PrivateKeys, FilesAreReadWithTildeAndFailuresNameTheConfiguredPath) {
  generate("id_home", {"-t", "ed25519"});
  writeFile(dir.path / "latin1", "\xe9t\xe9\n");
  const orvel::test::ScopedEnvironment home("HOME", dir.path.string());
  EXPECT_EQ(SSHPrivateKey::readFile("~/id_home"), readFile(dir.path / "id_home"));
  for (const std::string& path :
       std::vector<std::string>{"~/missing", "~/latin1", (dir.path / "missing").string(), dir.path.string()}) {
    try {
      SSHPrivateKey::readFile(path);
      ADD_FAILURE() << path;
    } catch (const DriverError& e) {
      EXPECT_EQ(e.description(), "Connection failed: SSH: cannot read private key at " + path);
    }
  }
}
