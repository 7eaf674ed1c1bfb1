#pragma once
// Stops the statements of a long piece of generated work (an import) when its stop token
// is asked to stop. The work marks each statement it runs with `during`; a stop then
// interrupts the statement on its connection. A stop that lands just before a statement
// reaches the server finds nothing to interrupt, so while a marked statement still runs
// after the stop, the interrupt is sent again every few tens of milliseconds. Statements
// the work runs unmarked (its ROLLBACK) are never interrupted.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "OrvelDriverKit/DatabaseDriver.h"

namespace orvel {

class StatementInterrupter {
 public:
  static constexpr std::chrono::milliseconds kRetry{50};

  StatementInterrupter(std::stop_token stop, std::shared_ptr<DriverConnection> connection);
  // Waits for the interrupting thread to end.
  ~StatementInterrupter();
  StatementInterrupter(const StatementInterrupter&) = delete;
  StatementInterrupter& operator=(const StatementInterrupter&) = delete;

  bool stopped() const { return stop_.stop_requested(); }

  // Runs `statement` marked as interruptible.
  template <class F>
  decltype(auto) during(F&& statement) {
    struct Mark {
      StatementInterrupter& self;
      explicit Mark(StatementInterrupter& s) : self(s) { self.mark(true); }
      ~Mark() { self.mark(false); }
    } mark(*this);
    return statement();
  }

 private:
  void mark(bool running);
  void interruptWhileStopped();

  const std::stop_token stop_;
  const std::shared_ptr<DriverConnection> connection_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool inStatement_ = false;  // under mutex_
  bool ended_ = false;        // under mutex_
  std::thread thread_;        // started only when the token can be stopped
};

}  // namespace orvel
