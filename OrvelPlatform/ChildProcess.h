#pragma once
// A child process started from an absolute path with a fixed environment and working
// directory, its standard input and output on non-blocking pipes and its standard error
// discarded. Stopping it asks with SIGTERM, waits a grace period and then uses SIGKILL;
// the child is always reaped, so none is left behind as a zombie.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

class ChildProcess {
 public:
  // Throws std::system_error when the program cannot be started.
  static std::unique_ptr<ChildProcess> spawn(const std::string& program, const std::vector<std::string>& arguments,
                                             const std::vector<std::string>& environment,
                                             const std::string& workingDirectory);
  ~ChildProcess();  // stops the child (SIGKILL at once) and reaps it
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  int inputFD() const { return input_; }    // non-blocking write end of the child's stdin
  int outputFD() const { return output_; }  // non-blocking read end of the child's stdout
  void closeInput();

  // Reaps the child when it has exited; true while it runs.
  bool isRunning();
  // SIGTERM, up to `grace` for the child to end, then SIGKILL; reaps it. Blocking.
  void stop(std::chrono::milliseconds grace);

  // Writes as much as the pipe takes now; the count, 0 when full, none when the child's
  // input is closed (never raises SIGPIPE in the caller).
  std::optional<std::size_t> writeSome(const char* data, std::size_t size);

 private:
  ChildProcess(pid_t pid, int input, int output) : pid_(pid), input_(input), output_(output) {}
  bool reap(bool wait);

  pid_t pid_;
  int input_;
  int output_;
  bool reaped_ = false;
};

}  // namespace orvel
