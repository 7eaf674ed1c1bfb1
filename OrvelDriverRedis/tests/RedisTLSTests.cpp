// TLS to a real redis-server: every mode but disable speaks verified TLS, a server that
// cannot be verified is refused, and neither side falls back to plain text.
//
// The driver trusts the system store only; the tests make the test CA part of it
// through OpenSSL's SSL_CERT_FILE, which the default verify paths read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "OrvelDriverKit/DriverError.h"
#include "OrvelDriverRedis/RedisDriver.h"
#include "OrvelDriverRedis/RedisTransport.h"
#include "RedisTLSServer.h"
#include "RedisTestSupport.h"

using namespace orvel;
using namespace orvel::testing;

namespace {

// Sets (or with nullopt removes) an environment variable for one scope.
class EnvOverride {
 public:
  EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvOverride() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

template <class Work>
std::string errorOf(Work work) {
  try {
    work();
  } catch (const DriverError& error) {
    return error.description();
  }
  ADD_FAILURE() << "no DriverError was thrown";
  return {};
}

class RedisTLS : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      server_ = std::make_unique<TLSRedisServer>();
    } catch (const std::exception& error) {
      startError_ = error.what();
    }
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override { ASSERT_TRUE(server_) << startError_; }

  static ConnectionConfig tlsConfig(const std::string& host, TLSMode mode = TLSMode::require) {
    ConnectionConfig config;
    config.driver = DriverID::redis;
    config.name = "tls";
    config.host = host;
    config.port = server_->port();
    config.tlsMode = mode;
    return config;
  }

  std::string failurePrefix(const std::string& host) const {
    return "Connection failed: Could not connect to Redis at " + host + ":" + std::to_string(server_->port()) + ": ";
  }

  // The test CA is trusted, and no certificate folder of the caller's adds to it.
  EnvOverride trustedCA_{"SSL_CERT_FILE", requireEnv("DIZUVAD_TEST_TLS_CA")};
  EnvOverride noCertDir_{"SSL_CERT_DIR", std::nullopt};

  static inline std::unique_ptr<TLSRedisServer> server_;
  static inline std::string startError_;
};

}  // namespace

TEST_F(RedisTLS, EveryModeButDisableConnectsWithVerifiedTLS) {
  const std::string prefix = testPrefix();
  struct Case {
    TLSMode mode;
    std::string host;  // an IP address is checked as such, a name also goes out as SNI
  };
  const Case cases[] = {{TLSMode::require, "127.0.0.1"},
                        {TLSMode::prefer, "localhost"},
                        {TLSMode::verifyCA, "127.0.0.1"},
                        {TLSMode::verifyFull, "localhost"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.mode)) + " " + c.host);
    auto connection = RedisDriver().connect(tlsConfig(c.host, c.mode));
    EXPECT_TRUE(connection->ping());
    connection->write(KeyValueChangeSet::Set{prefix + "k", c.host, std::nullopt});
    EXPECT_EQ(connection->get(prefix + "k"), KeyValueValue::string(c.host));
    connection->write(KeyValueChangeSet::Delete{prefix + "k"});
    connection->close();
  }
}

TEST_F(RedisTLS, LargeBinaryValuesCrossIntact) {
  const std::string key = testPrefix() + "blob";
  RedisClient client(RedisClientSettings::from(tlsConfig("127.0.0.1")));
  // Many TLS records each way, with bytes that matter to RESP inside.
  std::string value;
  for (int i = 0; i < 3 * 1024 * 1024; ++i) value.push_back(static_cast<char>(i * 7 % 256));
  value += std::string("\0\r\n$-1\r\n", 9);
  client.command({"SET", key, value});
  EXPECT_EQ(client.command({"GET", key}).text, value);
  client.command({"DEL", key});
}

TEST_F(RedisTLS, CertificateFailuresRefuseTheConnection) {
  struct Case {
    const char* name;
    std::string host;
    bool trustCA;
    std::string reason;
  };
  const Case cases[] = {
      // 127.0.0.2 reaches the same server, but the certificate does not name it.
      {"address not in the certificate", "127.0.0.2", true,
       "TLS handshake failed: certificate verify failed: IP address mismatch"},
      {"CA not in the system store", "127.0.0.1", false,
       "TLS handshake failed: certificate verify failed: self-signed certificate in certificate chain"},
      {"CA not in the system store, by name", "localhost", false,
       "TLS handshake failed: certificate verify failed: self-signed certificate in certificate chain"},
  };
  for (const auto& c : cases) {
    std::optional<EnvOverride> untrusted;
    if (!c.trustCA) untrusted.emplace("SSL_CERT_FILE", std::nullopt);
    EXPECT_EQ(errorOf([&] { RedisDriver().connect(tlsConfig(c.host)); }), failurePrefix(c.host) + c.reason)
        << c.name;
  }
}

TEST_F(RedisTLS, DisableAgainstTheTLSPortFailsInsteadOfFallingBack) {
  // The server takes the PING for a broken ClientHello and drops the connection: the
  // connect failed (no connection was ever established to lose).
  EXPECT_EQ(errorOf([&] { RedisDriver().connect(tlsConfig("127.0.0.1", TLSMode::disable)); }),
            "Connection failed: Connection reset by peer");
}

TEST_F(RedisTLS, LostServerConnectionFailsOnceThenReopens) {
  auto settings = RedisClientSettings::from(tlsConfig("localhost"));
  RedisClient victim(settings);
  RedisClient killer(settings);
  const long long id = victim.command({"CLIENT", "ID"}).integer;
  killer.command({"CLIENT", "KILL", "ID", std::to_string(id)});
  EXPECT_EQ(errorOf([&] { victim.command({"PING"}); }), "Connection lost: Server closed the connection");
  EXPECT_EQ(victim.command({"PING"}).text, "PONG");
}

// A server without TLS never answers a ClientHello; the client gives up at its time-out
// and never sends a command in the clear.
TEST(RedisTLSPlainServer, TLSToAServerWithoutTLSFailsAtTheTimeOut) {
  const std::string host = requireEnv("DIZUVAD_TEST_REDIS_HOST");
  const int port = std::stoi(requireEnv("DIZUVAD_TEST_REDIS_PORT"));
  RedisTransport::Options options;
  options.tls = true;
  options.ioTimeout = std::chrono::seconds(2);
  try {
    RedisTransport transport(host, port, options);
    ADD_FAILURE() << "the TLS handshake with a plain server succeeded";
  } catch (const RedisTransportError& error) {
    EXPECT_STREQ(error.what(), "TLS handshake failed: no answer from the server within 2 seconds");
  }
}
