#include "OrvelCore/StatementInterrupter.h"

namespace orvel {

StatementInterrupter::StatementInterrupter(std::stop_token stop, std::shared_ptr<DriverConnection> connection)
    : stop_(std::move(stop)), connection_(std::move(connection)) {
  if (stop_.stop_possible() && connection_) thread_ = std::thread([this] { interruptWhileStopped(); });
}

StatementInterrupter::~StatementInterrupter() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void StatementInterrupter::mark(bool running) {
  // Under the lock, so an interrupt sent for a marked statement is sent before the
  // statement after it (a ROLLBACK) can start.
  std::lock_guard lock(mutex_);
  inStatement_ = running;
}

void StatementInterrupter::interruptWhileStopped() {
  std::unique_lock lock(mutex_);
  // Wakes on the stop (the token's own wake-up) or on the end of the work.
  changed_.wait(lock, stop_, [this] { return ended_; });
  while (!ended_) {
    // The driver sends the interrupt off this thread and only while the statement
    // running at this moment still runs.
    if (inStatement_) connection_->cancelCurrentQuery();
    changed_.wait_for(lock, kRetry, [this] { return ended_; });
  }
}

}  // namespace orvel
