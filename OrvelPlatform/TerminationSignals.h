#pragma once
// The requests to end that the process can see from outside (SIGTERM, SIGINT, SIGHUP)
// turned into an ordinary call. The handler only writes the signal's number to a pipe; a
// thread of its own reads it and runs the reaction, where anything may be done. Once the
// reaction has run, the signals take their default action again: a second request ends
// the process at once, as it would have without the reaction.
#include <functional>

namespace orvel {

class TerminationSignals {
 public:
  // Once per process; a later call changes nothing. `react` runs once, on the watcher
  // thread, with the signal that came first.
  static void install(std::function<void(int signal)> react);
  // The default action for `signal` again, then the signal itself: the process ends as the
  // sender asked.
  static void endAsAsked(int signal);
};

}  // namespace orvel
