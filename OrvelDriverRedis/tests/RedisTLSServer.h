/*
 * Runs a redis-server child process for as long as one object lives. The constructor makes a
 * temporary folder, picks a port, spawns the server and polls accepts() until a TCP connect
 * succeeds. The destructor stops the process and then deletes the folder. Certificate paths come
 * from environment variables, and redis-server must be found on the PATH.
 */
#pragma once
// A redis-server of the tests' own that speaks only TLS, on 127.0.0.1 and 127.0.0.2,
// with the test CA's server certificate (which names localhost and 127.0.0.1 only).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "RedisTestSupport.h"

// POSIX leaves this declaration to the program; it hands the tests' environment on to the child.
extern char** environ;

namespace orvel::testing {

class TLSRedisServer {
 public:
  // Starts the server and waits until it accepts connections; throws with its log when
  // it does not come up.
  TLSRedisServer() {
    const std::string ca = requireEnv("DIZUVAD_TEST_TLS_CA");
    const std::string cert = requireEnv("DIZUVAD_TEST_TLS_SERVER_CERT");
    const std::string key = requireEnv("DIZUVAD_TEST_TLS_SERVER_KEY");
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/orvel-redis-tls-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("could not make a folder for the TLS server");
    dir_ = pattern;
    port_ = closedPort();
    const std::string log = dir_ + "/redis.log";
    // Port 0 switches the plain-text listener off. Staying in the foreground keeps the spawned
    // process the server itself, so `pid_` is the process to signal and wait for.
    std::vector<std::string> arguments{"redis-server", "--port", "0", "--tls-port", std::to_string(port_),
                                       "--bind", "127.0.0.1 127.0.0.2", "--tls-cert-file", cert,
                                       "--tls-key-file", key, "--tls-ca-cert-file", ca,
                                       "--tls-auth-clients", "no", "--save", "", "--appendonly", "no",
                                       "--dir", dir_, "--logfile", log, "--daemonize", "no"};
    // These pointers lead into the strings of `arguments`, which must stay unchanged until the
    // spawn; the list must end with a null pointer.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "redis-server", nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      throw std::runtime_error("could not start redis-server");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!accepts()) {
      int status = 0;
      // With WNOHANG the call returns 0 while the child runs, so a server that exits early is
      // reported at once, not after 20 seconds.
      bool exited = ::waitpid(pid_, &status, WNOHANG) == pid_;
      // The child has been reaped, and its number may now belong to another process.
      if (exited) pid_ = -1;
      if (exited || std::chrono::steady_clock::now() > deadline) {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        throw std::runtime_error("the TLS redis-server did not come up; its log:\n" + text.str());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  ~TLSRedisServer() {
    // Waiting for the exit comes before the folder is removed, because the server keeps its log
    // there.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    // The overload with an error code reports failure without throwing, which a destructor must
    // not do.
    std::filesystem::remove_all(dir_, ignored);
  }

  // A copy would stop the same process and delete the same folder a second time.
  TLSRedisServer(const TLSRedisServer&) = delete;
  TLSRedisServer& operator=(const TLSRedisServer&) = delete;

  int port() const { return port_; }

 private:
  bool accepts() const {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
  }

  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace orvel::testing
