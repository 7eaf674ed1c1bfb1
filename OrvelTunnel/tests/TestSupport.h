#pragma once
// Helpers shared by the tunnel tests: temporary folders, commands, sockets, servers.
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "OrvelPlatform/testing/TestEnvironment.h"

namespace orvel::test {

// A fresh folder under the private temporary directory, removed at the end.
struct TempDir {
  TempDir();
  ~TempDir();
  std::filesystem::path path;
};

using testing::requiredEnv;

// Runs argv, returns its exit status and (merged) output.
int run(const std::vector<std::string>& argv, std::string* output = nullptr);
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text, unsigned mode = 0600);

// Resident set size of this process, in KiB.
long residentKiB();

int connectLoopback(int port);  // blocking socket, -1 on failure
bool sendAll(int fd, const void* data, size_t size);
// Reads until `size` bytes or the end; returns what was read.
std::string recvSome(int fd, size_t size);
// True when the peer closes within a few seconds (recv returns 0 or an error).
bool waitForClose(int fd);
int freeLoopbackPort();

// A TCP server on 127.0.0.1 that runs `handler` on a thread for each connection
// (the handler owns the socket and must close it).
class LoopbackServer {
 public:
  explicit LoopbackServer(std::function<void(int)> handler);
  ~LoopbackServer();
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::function<void(int)> handler_;
  std::thread thread_;
  std::vector<std::thread> workers_;
};

// An sshd of our own, started from the shared test server's configuration on another
// port and with the given host key, so tests may stop and restart it freely.
class PrivateSSHD {
 public:
  PrivateSSHD(const std::filesystem::path& folder, const std::string& hostKeyFile);
  ~PrivateSSHD();
  void start(const std::string& hostKeyFile);
  void stop();
  // SIGKILL for the server and every session process under it: the SSH connections end
  // as if the server host went down.
  void killWithSessions();
  int port() const { return port_; }
  pid_t pid() const { return pid_; }  // the listening server's

 private:
  std::filesystem::path folder_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace orvel::test
