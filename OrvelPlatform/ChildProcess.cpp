/*
 * Starts a program with posix_spawn over two pipes and keeps its process id and the parent's pipe
 * ends until the object dies. spawn builds the object only once the child exists; from then on
 * isRunning, stop and the destructor go through reap, whose reaped_ flag keeps a collected process
 * id from being waited for or signalled again. writeSome feeds the child's input and may take only
 * part of the data, so callers go on from the count it returns.
 */
#include "OrvelPlatform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace orvel {

namespace {

std::system_error lastError(const char* what) { return std::system_error(errno, std::generic_category(), what); }

// The pointers lead into `texts`, so that vector must outlive the list and stay unchanged. The
// closing null is the end mark that argv and envp need.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (auto& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::spawn(const std::string& program, const std::vector<std::string>& arguments,
                                                  const std::vector<std::string>& environment,
                                                  const std::string& workingDirectory) {
  int in[2], out[2];
  // O_CLOEXEC keeps the pipe ends out of other programs this process starts; a stray copy of the
  // write end would keep the child from seeing the end of its input. The dup2 copies made below
  // lose the flag, so the child keeps its two.
  if (pipe2(in, O_CLOEXEC) != 0) throw lastError("pipe");
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    throw lastError("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  // The child starts with default signal handling whatever this process ignores or blocks.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envp = environment;
  auto argvPointers = pointers(argv), envPointers = pointers(envp);
  pid_t pid = 0;
  const int result = posix_spawn(&pid, program.c_str(), &actions, &attributes, argvPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The child's ends are closed here too: while this process held out[1], reading the output would
  // never reach its end.
  close(in[0]);
  close(out[1]);
  // posix_spawn returns its error code instead of setting errno, hence no lastError here.
  if (result != 0) {
    close(in[1]);
    close(out[0]);
    throw std::system_error(result, std::generic_category(), "posix_spawn " + program);
  }
  fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
  fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, in[1], out[0]));
}

ChildProcess::~ChildProcess() {
  stop(std::chrono::milliseconds(0));
  closeInput();
  if (output_ >= 0) close(output_);
}

void ChildProcess::closeInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

// With `wait` false this only polls, and 0 from waitpid means the child still runs. ECHILD counts
// as reaped, since there is no child left to wait for.
bool ChildProcess::reap(bool wait) {
  if (reaped_) return true;
  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid_, &status, wait ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == pid_ || (done < 0 && errno == ECHILD)) reaped_ = true;
  return reaped_;
}

bool ChildProcess::isRunning() { return !reap(false); }

void ChildProcess::stop(std::chrono::milliseconds grace) {
  if (reap(false)) return;
  if (grace.count() > 0) {
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
      if (reap(false)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The process id still belongs to this child: until it is reaped, the system cannot give the
  // number to another process.
  kill(pid_, SIGKILL);
  reap(true);
}

std::optional<std::size_t> ChildProcess::writeSome(const char* data, std::size_t size) {
  if (input_ < 0) return std::nullopt;
  // A closed pipe must not end the application: SIGPIPE is held back for this write.
  sigset_t pipeOnly, previous;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  ssize_t written;
  do {
    written = write(input_, data, size);
  } while (written < 0 && errno == EINTR);
  const int error = errno;
  if (written < 0 && error == EPIPE) {
    // Consume the SIGPIPE this write raised while it was blocked.
    const timespec zero{0, 0};
    sigtimedwait(&pipeOnly, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (written >= 0) return static_cast<std::size_t>(written);
  // A full pipe is 0 and not a failure; other errors, EPIPE among them, give none.
  if (error == EAGAIN) return 0;
  return std::nullopt;
}

}  // namespace orvel
