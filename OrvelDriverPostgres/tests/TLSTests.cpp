/*
 * Connects to a live TLS server with different TLS modes and asks the server itself, through
 * pg_stat_ssl, whether the session is encrypted and which client certificate it received.
 * Configurations start from test::tlsConfig; verifying() adds a host and the test CA, and a test
 * then changes the one setting it is about. Addresses, CA and client identity come from
 * DIZUVAD_TEST_* variables.
 */
#include <gtest/gtest.h>

#include "LoopbackForwarder.h"
#include "TestServer.h"

namespace orvel {
namespace {

// pg_stat_ssl's view of the connection's own backend: ssl, then the client certificate's DN.
std::pair<bool, std::optional<std::string>> sslState(PostgresDriverConnection& c) {
  auto rows = c.queryAll("SELECT ssl, client_dn::text FROM pg_stat_ssl WHERE pid = pg_backend_pid()");
  EXPECT_EQ(rows.size(), 1u);
  // A NULL client_dn does not decode as text, so a session without a client certificate gives
  // nullopt, not an empty name.
  auto dn = rows[0][1].kind() == OrvelValue::Kind::text ? std::optional<std::string>(rows[0][1].textValue()) : std::nullopt;
  return {rows[0][0] == OrvelValue::fromBool(true), dn};
}

ConnectionConfig verifying(TLSMode mode, const char* host) {
  ConnectionConfig c = test::tlsConfig(mode);
  c.host = host;
  c.caCertPath = test::requiredEnv("DIZUVAD_TEST_TLS_CA");
  return c;
}

TEST(PostgresTLS, VerifyFullAcceptsTheCertificatesNames) {
  for (const char* host : {"localhost", "127.0.0.1"}) {
    auto connection = test::connect(verifying(TLSMode::verifyFull, host));
    EXPECT_TRUE(sslState(*connection).first) << host;
    EXPECT_FALSE(sslState(*connection).second) << host;  // no client certificate sent
  }
}

TEST(PostgresTLS, VerifyFullRefusesANameTheCertificateLacks) {
  test::LoopbackForwarder forwarder(std::stoi(test::requiredEnv("DIZUVAD_TEST_PGTLS_PORT")));
  ConnectionConfig mismatch = verifying(TLSMode::verifyFull, test::LoopbackForwarder::kHost);
  mismatch.port = forwarder.port();
  try {
    test::connect(mismatch);
    FAIL() << "connected to a server whose certificate does not name 127.0.0.2";
  } catch (const DriverError& e) {
    EXPECT_EQ(e.kind(), DriverError::Kind::connectionFailed);
    // The kind alone would also fit a refused port or a bad chain; the message text pins the
    // failure to the name check.
    EXPECT_NE(e.message().find("does not match host name \"127.0.0.2\""), std::string::npos) << e.message();
  }
  // The same road with the chain checked but not the name works, so the name was the fault.
  ConnectionConfig chainOnly = mismatch;
  chainOnly.tlsMode = TLSMode::verifyCA;
  EXPECT_TRUE(sslState(*test::connect(chainOnly)).first);
}

TEST(PostgresTLS, VerifyFullWithoutACADoesNotTrustATestCA) {
  ConnectionConfig c = verifying(TLSMode::verifyFull, "localhost");
  c.caCertPath.reset();  // the system's roots, which do not hold the test CA
  EXPECT_THROW(test::connect(c), DriverError);
}

TEST(PostgresTLS, RequireWithoutCAAndDisableInClear) {
  EXPECT_TRUE(sslState(*test::connect(test::tlsConfig(TLSMode::require))).first);
  // prefer may fall back to clear text without an error, so a successful connect proves nothing
  // here; the server's answer does.
  EXPECT_TRUE(sslState(*test::connect(test::tlsConfig(TLSMode::prefer))).first);
  EXPECT_FALSE(sslState(*test::connect(test::tlsConfig(TLSMode::disable))).first);
}

TEST(PostgresTLS, ClientCertificateIsSentOnlyWithItsKey) {
  ConnectionConfig c = verifying(TLSMode::verifyFull, "localhost");
  c.clientCertPath = test::requiredEnv("DIZUVAD_TEST_TLS_CLIENT_CERT");
  c.clientKeyPath = test::requiredEnv("DIZUVAD_TEST_TLS_CLIENT_KEY");
  auto withIdentity = test::connect(c);
  EXPECT_EQ(sslState(*withIdentity).second, "/CN=" + test::requiredEnv("DIZUVAD_TEST_PG_USER"));

  // The certificate path stays set. The connect must still succeed, with the server seeing no
  // certificate.
  c.clientKeyPath.reset();
  EXPECT_FALSE(sslState(*test::connect(c)).second);
}

TEST(PostgresTLS, SetDatabaseKeepsTheTLSSettings) {
  ConnectionConfig c = verifying(TLSMode::verifyFull, "localhost");
  auto connection = test::connect(c);
  // A PostgreSQL session is bound to one database, so switching needs a new session; the checks
  // below show that it is in the new database and still encrypted.
  connection->setDatabase("postgres");
  EXPECT_EQ(test::scalar(*connection, "SELECT current_database()::text"), OrvelValue::text("postgres"));
  EXPECT_TRUE(sslState(*connection).first);
}

}  // namespace
}  // namespace orvel
