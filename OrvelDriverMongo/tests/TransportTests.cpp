/*
 * Tests the socket layer beneath the wire client: exact reads, closing from another thread,
 * refused connections, time limits and TLS verification. Plain cases use small in-process
 * listeners whose behaviour each test chooses, while TLS cases start the fixture with certificates
 * made on the spot. Failures are compared by their message text. Tests that block in a read use a
 * second thread, and join it before looking at the error it recorded.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "MongoFixture.h"
#include "OrvelDataSourceKit/DataSourceError.h"
#include "OrvelDriverMongo/MongoDriver.h"
#include "OrvelDriverMongo/MongoSocketTransport.h"
#include "OrvelPlatform/testing/SilentListener.h"
#include "OrvelPlatform/testing/ScopedEnvironment.h"

namespace orvel {
namespace {

std::string errorOf(auto&& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "succeeded";
}

// A one-connection loopback listener that runs `serve` on the accepted socket.
class Listener {
 public:
  explicit Listener(std::function<void(int)> serve) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 1);
    // Reads back the port the kernel chose. This happens before the thread starts, so port() is
    // valid as soon as the constructor returns.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because it uses fd_. The socket is already listening, so a client can connect
    // even before accept is reached.
    thread_ = std::thread([this, serve = std::move(serve)] {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client >= 0) {
        serve(client);
        ::close(client);
      }
    });
  }
  // The shutdown wakes an accept that no client ever reached. The join comes before the close, so
  // the descriptor cannot be reused while the thread still holds it. A serve function that is
  // still running must end by itself, or the join waits forever.
  ~Listener() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(SocketTransport, PortsAreClamped) {
  EXPECT_EQ(MongoSocketTransport("h", 70000, false).port(), 65535);
  EXPECT_EQ(MongoSocketTransport("h", -1, false).port(), 0);
}

TEST(SocketTransport, ReadsExactlyAndReportsAPeerThatLeaves) {
  Listener listener([](int client) {
    const char hello[] = "0123456789";
    ::send(client, hello, 10, 0);
  });
  MongoSocketTransport transport("127.0.0.1", listener.port(), false);
  transport.connect();
  EXPECT_TRUE(transport.receive(0).empty());
  const auto four = transport.receive(4);
  EXPECT_EQ(std::string(four.begin(), four.end()), "0123");
  // Six bytes are left when 100 are asked for. The short remainder is not returned, and the
  // message gives the size requested rather than the number missing.
  EXPECT_EQ(errorOf([&] { transport.receive(100); }), "Connection lost: connection closed while reading 100 bytes");
  transport.close();
}

TEST(SocketTransport, CloseInterruptsAWaitingRead) {
  std::promise<void> done;
  auto finished = done.get_future();
  // Keeps the peer's side open, so that only close() can end the read. The promise and future are
  // declared before the listener because its thread uses them until it is joined.
  Listener listener([&](int) { finished.wait(); });
  MongoSocketTransport transport("127.0.0.1", listener.port(), false);
  transport.connect();
  std::string error;
  std::thread reader([&] { error = errorOf([&] { transport.receive(16); }); });
  // May run before or after the reader has entered receive(); the expected error is the same
  // either way.
  transport.close();
  reader.join();
  // Must happen before the listener is destroyed, since its destructor waits for the serve
  // function.
  done.set_value();
  EXPECT_EQ(error, "Connection lost: connection closed while reading 16 bytes");
  EXPECT_EQ(errorOf([&] { transport.send({1, 2, 3}); }), "connection closed");
}

TEST(SocketTransport, RefusedConnections) {
  const int port = test::closedPort();
  MongoSocketTransport transport("127.0.0.1", port, false);
  EXPECT_EQ(errorOf([&] { transport.connect(); }),
            "Could not connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
}

using namespace std::chrono_literals;

NetworkTimeouts quickTimeouts() {
  NetworkTimeouts timeouts;
  timeouts.connect = 1s;
  return timeouts;
}

// Runs `action` and returns its error text and how long it took.
std::pair<std::string, std::chrono::steady_clock::duration> timedErrorOf(auto&& action) {
  // A steady clock is unaffected by changes to the system time.
  const auto started = std::chrono::steady_clock::now();
  std::string error = errorOf(action);
  return {error, std::chrono::steady_clock::now() - started};
}

TEST(SocketTransport, AServerThatNeverAnswersIsGivenUpOnUntilTheLoginIsOver) {
  testing::SilentListener silent;
  const std::string noAnswer = "No answer from 127.0.0.1:" + std::to_string(silent.port()) + " within 1 s";
  struct Case {
    const char* what;
    bool tls;
  };
  // The silence is met at different points: without TLS, connect() succeeds and receive() gives
  // up, while with TLS the handshake inside connect() does. Both must report the same text.
  for (const auto& c : std::vector<Case>{{"reading the first reply", false}, {"the TLS handshake", true}}) {
    MongoSocketTransport transport("127.0.0.1", silent.port(), c.tls, quickTimeouts());
    auto [error, took] = timedErrorOf([&] {
      transport.connect();
      transport.receive(16);
    });
    EXPECT_EQ(error, noAnswer) << c.what;
    // The limit is 1 s; the lower bound shows that the transport really waited, and the upper one
    // leaves room for a slow machine.
    EXPECT_GE(took, 800ms) << c.what;
    EXPECT_LT(took, 4s) << c.what;
  }

  // After the login a read waits as long as the command takes, until closed.
  MongoSocketTransport transport("127.0.0.1", silent.port(), false, quickTimeouts());
  transport.connect();
  // Lifts the time limit on reads, which would otherwise end the one below after 1 s.
  transport.loginFinished();
  // Read here while the other thread may be writing it, so it has to be atomic. The error text
  // needs no such care, as it is read only after the join.
  std::atomic<bool> ended{false};
  std::string error;
  std::thread reader([&] {
    error = errorOf([&] { transport.receive(16); });
    ended = true;
  });
  // Longer than the 1 s limit, so a limit still in force would have ended the read by now.
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(ended);
  transport.close();
  reader.join();
  EXPECT_EQ(error, "Connection lost: connection closed while reading 16 bytes");
}

TEST(SocketTransport, ConnectingToAServerThatNeverAnswersFailsInTheSetTime) {
  testing::SilentListener silent;
  ConnectionConfig config;
  config.driver = DriverID::mongodb;
  config.host = "127.0.0.1";
  config.port = silent.port();
  config.tlsMode = TLSMode::disable;
  config.timeouts = quickTimeouts();
  auto [error, took] = timedErrorOf([&] { MongoDriver().connect(config); });
  // Searches for the text instead of comparing the whole message, so any wording the driver puts
  // around it does not matter.
  EXPECT_NE(error.find("No answer from 127.0.0.1:" + std::to_string(silent.port()) + " within 1 s"), std::string::npos)
      << error;
  EXPECT_LT(took, 4s);
}

// A private CA and a certificate for "localhost" signed by it.
class TLSFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvel-mongo-tls-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the folder's real name is known only after
    // this call.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    folder = pattern;
    // The steps depend on each other's files and are chained with &&, so the first failure stops
    // the rest. The server certificate names only DNS:localhost, which the host name test relies
    // on.
    const std::string script =
        "cd '" + folder.string() + "' && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
        "-days 2 -subj /CN=OrvelTestCA -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign "
        "&& openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
        "-subj /CN=localhost && printf 'subjectAltName=DNS:localhost\\n' > san.ext && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
        "-extfile san.ext";
    // The parentheses make the redirection cover the whole chain, not just its last command.
    ASSERT_EQ(std::system(("(" + script + ") >/dev/null 2>&1").c_str()), 0) << "openssl could not make certificates";
    server = std::make_unique<test::MongoFixtureServer>(std::vector<std::string>{
        "--tls-cert", (folder / "server.pem").string(), "--tls-key", (folder / "server.key").string()});
  }
  void TearDown() override {
    // The environment is restored first, and the server is stopped before its certificate folder
    // is removed.
    certificates.reset();
    server.reset();
    std::filesystem::remove_all(folder);
  }
  ConnectionConfig config(const std::string& host) {
    // The fixture's own configuration turns TLS off, so the mode is replaced here. The host is a
    // parameter because the certificate is checked against it.
    auto config = server->config("app");
    config.host = host;
    config.tlsMode = TLSMode::require;
    return config;
  }

  std::filesystem::path folder;
  std::unique_ptr<test::MongoFixtureServer> server;
  // Empty unless a test fills it, so the private CA is trusted only where a test asks for it.
  std::optional<orvel::test::ScopedEnvironment> certificates;
};

TEST_F(TLSFixture, AnUntrustedCertificateIsRefused) {
  // The environment is left alone here, so the private CA is unknown and verification fails.
  const std::string error = errorOf([&] { MongoDriver().connect(config("localhost")); });
  EXPECT_NE(error.find("TLS handshake with localhost:" + std::to_string(server->port()) + " failed: certificate verify failed"),
            std::string::npos)
      << error;
}

TEST_F(TLSFixture, ATrustedCertificateMustNameTheHost) {
  // OpenSSL's default trust store honours SSL_CERT_FILE: the private CA stands in for it.
  certificates.emplace("SSL_CERT_FILE", (folder / "ca.pem").string());
  auto connection = MongoDriver().connect(config("localhost"));
  EXPECT_TRUE(connection->ping());
  connection->close();
  // The server and trusted CA are the same as before; only the name differs. The certificate lists
  // localhost and no IP address, so connecting by address must fail.
  const std::string error = errorOf([&] { MongoDriver().connect(config("127.0.0.1")); });
  EXPECT_NE(error.find("certificate verify failed: IP address mismatch"), std::string::npos) << error;
}

}  // namespace
}  // namespace orvel
