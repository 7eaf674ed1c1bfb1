// Tunnels to the servers of scripts/test-services. Unit tests of the tunnel's checks
// that need no server are here too, in the suite SSHTunnelConfig.
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <chrono>

#include "OrvelDriverKit/DriverError.h"
#include "OrvelTunnel/SSHTunnel.h"
#include "TestSupport.h"
#include "OrvelPlatform/testing/FrozenProcess.h"
#include "OrvelPlatform/testing/ScopedEnvironment.h"
#include "OrvelPlatform/testing/SocketOptions.h"

using namespace orvel;
using namespace orvel::test;

namespace {

SSHConfig passwordConfig() {
  SSHConfig c;
  c.host = requiredEnv("DIZUVAD_TEST_SSH_HOST");
  c.port = std::atoi(requiredEnv("DIZUVAD_TEST_SSH_PORT").c_str());
  c.username = requiredEnv("DIZUVAD_TEST_SSH_USER");
  c.password = requiredEnv("DIZUVAD_TEST_SSH_PASSWORD");
  return c;
}

SSHConfig keyConfig(const std::string& keyName, std::optional<std::string> passphrase = std::nullopt) {
  SSHConfig c = passwordConfig();
  c.password.reset();
  c.privateKeyPath = requiredEnv("DIZUVAD_TEST_SSH_KEYS_DIR") + "/" + keyName;
  c.keyPassphrase = std::move(passphrase);
  return c;
}

int redisPort() { return std::atoi(requiredEnv("DIZUVAD_TEST_REDIS_PORT").c_str()); }
int postgresPort() { return std::atoi(requiredEnv("DIZUVAD_TEST_PG_PORT").c_str()); }

std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const DriverError& e) {
    return e.description();
  }
  return "(no error)";
}

std::string redisPing(int localPort) {
  int fd = connectLoopback(localPort);
  if (fd < 0) return "(no connection)";
  sendAll(fd, "PING\r\n", 6);
  std::string reply = recvSome(fd, 7);
  ::close(fd);
  return reply;
}

std::string fingerprintOfFile(const std::string& pubFile) {
  std::string listed;
  EXPECT_EQ(run({"ssh-keygen", "-l", "-E", "sha256", "-f", pubFile}, &listed), 0);
  std::string fp = listed.substr(listed.find("SHA256:"));
  return fp.substr(0, fp.find(' '));
}

struct Tunnels : ::testing::Test {
  TempDir dir;
  KnownHostsStore store{dir.path / "known_hosts"};
};

}  // namespace

TEST(SSHTunnelConfig, RefusedBeforeAnyNetworkTraffic) {
  TempDir dir;
  KnownHostsStore store(dir.path / "known_hosts");
  SSHConfig none;
  none.host = "127.0.0.1";
  none.port = freeLoopbackPort();  // nothing listens: a network attempt would fail differently
  none.username = "u";
  SSHConfig emptyKeyPath = none;
  emptyKeyPath.privateKeyPath = "";
  SSHConfig portZero = none, portHigh = none;
  portZero.port = 0;
  portHigh.port = 65536;
  portZero.password = portHigh.password = "pw";
  SSHConfig withPassword = none;
  withPassword.password = "pw";
  struct Case {
    SSHConfig config;
    int targetPort;
    std::string expected;
  };
  const Case cases[] = {
      {none, 5432, "Connection failed: SSH: missing password or private key"},
      {emptyKeyPath, 5432, "Connection failed: SSH: missing password or private key"},
      {portZero, 5432, "Connection failed: SSH: the SSH port 0 is out of range (1 to 65535)"},
      {portHigh, 5432, "Connection failed: SSH: the SSH port 65536 is out of range (1 to 65535)"},
      {withPassword, 0, "Connection failed: SSH: the target port 0 is out of range (1 to 65535)"},
      {withPassword, 70000, "Connection failed: SSH: the target port 70000 is out of range (1 to 65535)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(errorOf([&] { SSHTunnel::open(c.config, "127.0.0.1", c.targetPort, store); }), c.expected);
  EXPECT_FALSE(std::filesystem::exists(store.fileURL()));
}

TEST_F(Tunnels, IntegrationReachesPostgresAndRedisAndRecordsTheHostKey) {
  SSHConfig ssh = passwordConfig();
  auto tunnel = SSHTunnel::open(ssh, "127.0.0.1", postgresPort(), store);
  ASSERT_NE(tunnel->localPort(), 0);
  int fd = connectLoopback(tunnel->localPort());
  ASSERT_GE(fd, 0);
  const unsigned char sslRequest[] = {0x00, 0x00, 0x00, 0x08, 0x04, 0xd2, 0x16, 0x2f};
  ASSERT_TRUE(sendAll(fd, sslRequest, sizeof sslRequest));
  std::string answer = recvSome(fd, 1);
  EXPECT_TRUE(answer == "N" || answer == "S") << answer;
  ::close(fd);
  tunnel->close();
  tunnel->close();  // a second close does nothing

  auto redis = SSHTunnel::open(ssh, "127.0.0.1", redisPort(), store);
  auto second = SSHTunnel::open(ssh, "127.0.0.1", redisPort(), store);
  EXPECT_NE(redis->localPort(), second->localPort());
  EXPECT_EQ(redisPing(redis->localPort()), "+PONG\r\n");
  EXPECT_EQ(redisPing(second->localPort()), "+PONG\r\n");

  // The SSH server's host and port are recorded, with OpenSSH's own fingerprint.
  std::string fp = fingerprintOfFile(requiredEnv("DIZUVAD_TEST_SSH_HOST_KEY"));
  EXPECT_EQ(readFile(store.fileURL()), ssh.host + "\t" + std::to_string(ssh.port) + "\t" + fp + "\n");
}

TEST_F(Tunnels, IntegrationEveryKeyKindLogsIn) {
  const std::string passphrase = requiredEnv("DIZUVAD_TEST_SSH_KEY_PASSPHRASE");
  struct Case {
    const char* key;
    std::optional<std::string> passphrase;
  };
  const Case cases[] = {{"id_ed25519", {}},  {"id_rsa", {}},     {"id_ecdsa256", {}},
                        {"id_ecdsa384", {}}, {"id_ecdsa521", {}}, {"id_ed25519_encrypted", passphrase},
                        {"id_rsa_pem", {}}};
  for (const auto& c : cases) {
    SSHConfig ssh = keyConfig(c.key, c.passphrase);
    ssh.password = "not-the-password";  // a key path wins over a password
    try {
      auto tunnel = SSHTunnel::open(ssh, "127.0.0.1", redisPort(), store);
      EXPECT_EQ(redisPing(tunnel->localPort()), "+PONG\r\n") << c.key;
    } catch (const DriverError& e) {
      ADD_FAILURE() << c.key << ": " << e.description();
    }
  }
  EXPECT_EQ(errorOf([&] { SSHTunnel::open(keyConfig("id_ed25519_encrypted", "wrong"), "127.0.0.1", 1, store); }),
            "Connection failed: SSH: could not load the ED25519 private key — check the passphrase");
}

TEST_F(Tunnels, IntegrationRefusedLoginsAreConnectionFailures) {
  SSHConfig wrong = passwordConfig();
  wrong.password = "wrong-password";
  std::string error = errorOf([&] { SSHTunnel::open(wrong, "127.0.0.1", redisPort(), store); });
  EXPECT_EQ(error.rfind("Connection failed: SSH: ", 0), 0u) << error;
  SSHConfig empty = passwordConfig();
  empty.password = "";  // sent as it is, and refused by this server
  error = errorOf([&] { SSHTunnel::open(empty, "127.0.0.1", redisPort(), store); });
  EXPECT_EQ(error.rfind("Connection failed: SSH: ", 0), 0u) << error;
  SSHConfig closedPort = passwordConfig();
  closedPort.port = freeLoopbackPort();
  error = errorOf([&] { SSHTunnel::open(closedPort, "127.0.0.1", redisPort(), store); });
  EXPECT_EQ(error.rfind("Connection failed: SSH: ", 0), 0u) << error;
}

TEST_F(Tunnels, IntegrationHostKeyThatCannotBeRecordedStopsTheConnection) {
  writeFile(dir.path / "blocker", "a file where the folder should be");
  KnownHostsStore unwritable(dir.path / "blocker" / "DizuvAD" / "known_hosts");
  std::string error = errorOf([&] { SSHTunnel::open(passwordConfig(), "127.0.0.1", redisPort(), unwritable); });
  EXPECT_EQ(error.rfind("Connection failed: SSH: the known-hosts file " + unwritable.fileURL().string() +
                            " cannot be written",
                        0),
            0u)
      << error;
}

TEST_F(Tunnels, IntegrationChangedHostKeyIsRefusedUntilTrusted) {
  const std::string hostPub = requiredEnv("DIZUVAD_TEST_SSH_HOST_KEY");
  const std::string altKey = requiredEnv("DIZUVAD_TEST_SSH_ALT_HOST_KEY");
  const std::string hostKey = hostPub.substr(0, hostPub.size() - 4);  // without ".pub"
  TempDir sshdDir;
  PrivateSSHD sshd(sshdDir.path, hostKey);
  SSHConfig ssh = passwordConfig();
  ssh.port = sshd.port();
  SSHTunnel::open(ssh, "127.0.0.1", redisPort(), store)->close();
  const std::string recorded = readFile(store.fileURL());
  const std::string oldFP = fingerprintOfFile(hostPub), newFP = fingerprintOfFile(altKey + ".pub");
  EXPECT_EQ(recorded, "127.0.0.1\t" + std::to_string(sshd.port()) + "\t" + oldFP + "\n");

  sshd.stop();
  sshd.start(altKey);
  // The key is checked before any credential is sent: a wrong password changes nothing.
  SSHConfig wrongPassword = ssh;
  wrongPassword.password = "wrong-password";
  for (const SSHConfig& config : {ssh, wrongPassword}) {
    try {
      SSHTunnel::open(config, "127.0.0.1", redisPort(), store);
      ADD_FAILURE() << "a changed host key was accepted";
    } catch (const DriverError& e) {
      EXPECT_EQ(e.kind(), DriverError::Kind::sshHostKeyChanged) << e.description();
      EXPECT_EQ(e.host(), "127.0.0.1");
      EXPECT_EQ(e.port(), sshd.port());
      EXPECT_EQ(e.storedFingerprint(), oldFP);
      EXPECT_EQ(e.presentedFingerprint(), newFP);
    }
  }
  EXPECT_EQ(readFile(store.fileURL()), recorded);

  store.trust("127.0.0.1", sshd.port(), newFP);
  auto tunnel = SSHTunnel::open(ssh, "127.0.0.1", redisPort(), store);
  EXPECT_EQ(redisPing(tunnel->localPort()), "+PONG\r\n");
}

TEST_F(Tunnels, IntegrationAKilledSSHServerEndsTheForwardedConnectionsAndSaysSo) {
  const std::string hostPub = requiredEnv("DIZUVAD_TEST_SSH_HOST_KEY");
  TempDir sshdDir;
  PrivateSSHD sshd(sshdDir.path, hostPub.substr(0, hostPub.size() - 4));
  SSHConfig ssh = passwordConfig();
  ssh.port = sshd.port();
  auto tunnel = SSHTunnel::open(ssh, "127.0.0.1", redisPort(), store);
  int fd = connectLoopback(tunnel->localPort());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendAll(fd, "PING\r\n", 6));
  EXPECT_EQ(recvSome(fd, 7), "+PONG\r\n");
  EXPECT_FALSE(tunnel->failure());

  sshd.killWithSessions();
  EXPECT_TRUE(waitForClose(fd));
  ::close(fd);
  EXPECT_EQ(tunnel->failure(), "the SSH tunnel to 127.0.0.1:" + std::to_string(sshd.port()) + " closed");
  tunnel->close();
  EXPECT_FALSE(tunnel->failure());  // closed on purpose now
}

TEST_F(Tunnels, IntegrationRefusedTargetClosesTheLocalConnectionAndTraces) {
  auto tunnel = SSHTunnel::open(passwordConfig(), "127.0.0.1", freeLoopbackPort(), store);
  std::optional<orvel::test::ScopedEnvironment> tracing;
  tracing.emplace("DIZUVAD_TUNNEL_DEBUG", "");  // present though empty
  ::testing::internal::CaptureStderr();
  int fd = connectLoopback(tunnel->localPort());
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(waitForClose(fd));
  ::close(fd);
  tracing.reset();
  // The tunnel keeps serving, and traces nothing without the variable.
  fd = connectLoopback(tunnel->localPort());
  EXPECT_TRUE(waitForClose(fd));
  ::close(fd);
  std::string traces = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(traces.rfind("[tunnel] accepted local connection, opening direct-tcpip…\n"
                         "[tunnel] direct-tcpip FAILED: ",
                         0),
            0u)
      << traces;
  EXPECT_EQ(std::count(traces.begin(), traces.end(), '\n'), 2) << traces;
}

// The SSH leg of a tunnel carries the keep-alive probes and the unacknowledged-data limit
// it is given, so an SSH host that vanished breaks the tunnel in bounded time.
TEST_F(Tunnels, IntegrationTheSSHSocketCarriesTheKeepAliveSettings) {
  NetworkTimeouts timeouts;
  timeouts.keepAliveIdle = std::chrono::seconds(7);
  timeouts.keepAliveInterval = std::chrono::seconds(3);
  timeouts.keepAliveProbes = 4;
  timeouts.unacknowledged = std::chrono::milliseconds(9000);
  const SSHConfig ssh = passwordConfig();
  ASSERT_LT(orvel::testing::socketConnectedTo(ssh.port), 0) << "a connection to the SSH server is open already";
  auto tunnel = SSHTunnel::open(ssh, "127.0.0.1", redisPort(), store, timeouts);
  const int fd = orvel::testing::socketConnectedTo(ssh.port);
  ASSERT_GE(fd, 0);
  using orvel::testing::socketOption;
  EXPECT_EQ(socketOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 7);
  EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 3);
  EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 4);
  EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 9000);
  EXPECT_EQ(redisPing(tunnel->localPort()), "+PONG\r\n");
}

// An SSH server that accepts the connection but never answers (stopped with SIGSTOP)
// fails the tunnel at the connect time-out it is given.
TEST_F(Tunnels, IntegrationAFrozenSSHServerFailsTheOpenAtTheConnectTimeOut) {
  using namespace std::chrono_literals;
  const std::string hostPub = requiredEnv("DIZUVAD_TEST_SSH_HOST_KEY");
  TempDir sshdDir;
  PrivateSSHD sshd(sshdDir.path, hostPub.substr(0, hostPub.size() - 4));
  SSHConfig ssh = passwordConfig();
  ssh.port = sshd.port();
  NetworkTimeouts timeouts;
  timeouts.connect = 2s;
  std::string error;
  std::chrono::steady_clock::duration took{};
  {
    orvel::testing::FrozenProcess frozen(sshd.pid());
    const auto started = std::chrono::steady_clock::now();
    error = errorOf([&] { SSHTunnel::open(ssh, "127.0.0.1", redisPort(), store, timeouts); });
    took = std::chrono::steady_clock::now() - started;
  }
  EXPECT_TRUE(error.starts_with("Connection failed: SSH: ")) << error;
  EXPECT_GE(took, 1500ms);
  EXPECT_LT(took, 6s);
  // Resumed, the server serves again.
  auto tunnel = SSHTunnel::open(ssh, "127.0.0.1", redisPort(), store, timeouts);
  EXPECT_EQ(redisPing(tunnel->localPort()), "+PONG\r\n");
}
