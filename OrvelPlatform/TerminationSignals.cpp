/*
 * Turns the first termination signal into a call of react on a detached watcher thread. The order
 * in install matters: the pipe and writeEnd must exist before the handlers are set, since onSignal
 * writes there at once. The watcher reads a single byte, so signals that arrive while react runs
 * do not start it again.
 */
#include "OrvelPlatform/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

namespace orvel {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int writeEnd = -1;

// Async-signal-safe: one write of one byte, errno as it was.
void onSignal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] auto written = ::write(writeEnd, &byte, 1);
  errno = saved;
}

void restoreDefaults() {
  for (int signal : kSignals) ::signal(signal, SIG_DFL);
}

}  // namespace

void TerminationSignals::install(std::function<void(int signal)> react) {
  static std::once_flag once;
  // If pipe2 fails, the exception leaves the flag unset, so a later call tries again.
  std::call_once(once, [&react] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    // The handler must never wait for the reader.
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    writeEnd = fds[1];
    std::thread([readEnd = fds[0], react = std::move(react)] {
      unsigned char byte = 0;
      ssize_t got;
      do {
        got = ::read(readEnd, &byte, 1);
      } while (got < 0 && errno == EINTR);
      if (got != 1) return;
      react(byte);
      restoreDefaults();
    }).detach();
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
  });
}

void TerminationSignals::endAsAsked(int signal) {
  // With onSignal still in place, raise would only write to the pipe.
  restoreDefaults();
  ::raise(signal);
}

}  // namespace orvel
