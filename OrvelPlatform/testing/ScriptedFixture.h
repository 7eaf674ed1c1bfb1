#pragma once
// Test support, included by tests only: runs a protocol fixture (a Python script that
// takes `--script FILE --log FILE` and prints its loopback port on its first line) in a
// temporary folder of its own, and reads back the requests it logged, one JSON per line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace orvel::testing {

class ScriptedFixture {
 public:
  // `name` only labels the folder and the errors ("the Qdrant fixture ...").
  ScriptedFixture(const std::string& python, const std::string& fixture, const nlohmann::json& script,
                  const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvel-fixture-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    std::ofstream(dir_ / "script.json") << script.dump();

    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string pythonPath = python, fixturePath = fixture;
    std::string scriptPath = (dir_ / "script.json").string(), logPath = (dir_ / "log.jsonl").string();
    std::string scriptFlag = "--script", logFlag = "--log";
    char* argv[] = {pythonPath.data(), fixturePath.data(), scriptFlag.data(), scriptPath.data(), logFlag.data(),
                    logPath.data(), nullptr};
    const int rc = posix_spawn(&pid_, pythonPath.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      throw std::runtime_error("cannot start the " + name + " fixture");
    }
    // The first line of its output is the port.
    std::string line;
    pollfd fd{out[0], POLLIN, 0};
    // However long it takes to start: if it ends instead, the pipe closes.
    while (line.find('\n') == std::string::npos && poll(&fd, 1, -1) > 0) {
      char buffer[64];
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("the " + name + " fixture did not report its port");
  }

  ~ScriptedFixture() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ScriptedFixture(const ScriptedFixture&) = delete;
  ScriptedFixture& operator=(const ScriptedFixture&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }  // the fixture's process, to stop it as a server that hangs

  // Every logged request, in order.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> result;
    std::ifstream in(dir_ / "log.jsonl");
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) result.push_back(nlohmann::json::parse(line));
    return result;
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A loopback port that nothing listens on.
inline int closedLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("cannot find a free port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace orvel::testing
