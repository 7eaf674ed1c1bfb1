// The TLS modes against the test server, which offers TLS with a certificate signed by
// the test CA (names localhost and 127.0.0.1).
#include "MySQLTestSupport.h"

using namespace orvel;
using namespace orvel::testing;

namespace {

// SHOW STATUS answers in name and value pairs, so the cipher is the second cell. An unencrypted
// session has an empty one, and a missing row or a NULL also reads as "", so callers need only
// test for emptiness.
std::string sessionCipher(MySQLDriverConnection& connection) {
  auto rows = connection.queryAll("SHOW STATUS LIKE 'Ssl_cipher'");
  return rows.empty() ? "" : rows[0][1].displayString().value_or("");
}

// One row of the mode table. encrypted is compared only when the connection opens; a case that is
// refused is judged by its error instead.
struct TLSCase {
  const char* name;
  TLSMode mode;
  // A file path handed on as caCertPath; nullopt configures no CA file.
  std::optional<std::string> ca;  // "test" for the test CA
  const char* host;
  bool clientIdentity;
  bool connects;
  bool encrypted;
};

}  // namespace

TEST(MySQLTLS, Modes) {
  const std::string testCA = requireEnv("DIZUVAD_TEST_TLS_CA");
  // The system's roots do not include the test CA.
  const std::string wrongCA = "/etc/ssl/certs/ca-certificates.crt";
  const std::vector<TLSCase> cases{
      {"disable", TLSMode::disable, std::nullopt, nullptr, false, true, false},
      {"prefer", TLSMode::prefer, std::nullopt, nullptr, false, true, true},
      {"require", TLSMode::require, std::nullopt, nullptr, false, true, true},
      {"verifyCA with the CA", TLSMode::verifyCA, testCA, nullptr, false, true, true},
      {"verifyCA with a wrong CA", TLSMode::verifyCA, wrongCA, nullptr, false, false, false},
      {"verifyCA with the system roots", TLSMode::verifyCA, std::nullopt, nullptr, false, false, false},
      {"verifyFull by name", TLSMode::verifyFull, testCA, "localhost", false, true, true},
      {"verifyFull with a wrong CA", TLSMode::verifyFull, wrongCA, "localhost", false, false, false},
      {"verifyCA with a client certificate", TLSMode::verifyCA, testCA, nullptr, true, true, true},
  };
  for (const auto& c : cases) {
    auto config = serverConfig();
    config.tlsMode = c.mode;
    config.caCertPath = c.ca;
    // A null host keeps the address from the environment. The verifyFull rows set localhost
    // because that mode also matches the host against the names in the certificate.
    if (c.host) config.host = c.host;
    if (c.clientIdentity) {
      config.clientCertPath = requireEnv("DIZUVAD_TEST_TLS_CLIENT_CERT");
      config.clientKeyPath = requireEnv("DIZUVAD_TEST_TLS_CLIENT_KEY");
    }
    // Either outcome is checked against the table: "verifyCA with a wrong CA" must land in the
    // catch with connectionFailed, while "prefer" must open and show a cipher.
    try {
      auto connection = MySQLDriverConnection::open(config);
      EXPECT_TRUE(c.connects) << c.name << " connected";
      EXPECT_EQ(!sessionCipher(*connection).empty(), c.encrypted) << c.name;
    } catch (const DriverError& error) {
      EXPECT_FALSE(c.connects) << c.name << ": " << error.description();
      EXPECT_EQ(error.kind(), DriverError::Kind::connectionFailed) << c.name;
    }
  }
}

// Nothing here catches an error, so a refused open fails the test. The session must open without
// the key file and still be encrypted.
TEST(MySQLTLS, UnreadableClientKeyOnlyDropsTheIdentity) {
  auto config = serverConfig();
  config.tlsMode = TLSMode::require;
  config.clientCertPath = requireEnv("DIZUVAD_TEST_TLS_CLIENT_CERT");
  config.clientKeyPath = "/nonexistent/client.key";
  auto connection = MySQLDriverConnection::open(config);
  EXPECT_FALSE(sessionCipher(*connection).empty());
}
