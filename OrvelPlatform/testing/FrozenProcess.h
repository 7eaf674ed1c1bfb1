#pragma once
// Test support, included by tests only: stops a server process with SIGSTOP, as a server
// that hangs without closing its connections, and lets it go on (SIGCONT) when the value
// ends, so no test leaves a server frozen, whatever it asserts.
#include <signal.h>
#include <sys/types.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace orvel::testing {

class FrozenProcess {
 public:
  explicit FrozenProcess(pid_t pid) : pid_(pid) {
    if (pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0) throw std::runtime_error("cannot stop process " + std::to_string(pid));
  }
  ~FrozenProcess() { thaw(); }
  FrozenProcess(const FrozenProcess&) = delete;
  FrozenProcess& operator=(const FrozenProcess&) = delete;

  void thaw() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = -1;
  }

  // The pid on the first line of a server's pid file (postmaster.pid, mariadbd.pid).
  static pid_t pidFromFile(const std::string& path) {
    std::ifstream in(path);
    long pid = 0;
    if (!(in >> pid) || pid <= 0) throw std::runtime_error("no pid in " + path);
    return static_cast<pid_t>(pid);
  }

 private:
  pid_t pid_;
};

}  // namespace orvel::testing
