#pragma once
// A mutual-exclusion lock granted in arrival order. A long result gives way between
// batches by unlocking and locking again; with a plain mutex the same thread would
// usually win straight back, while here every operation already waiting goes first.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace orvel {

class TurnLock {
 public:
  void lock() {
    std::unique_lock guard(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    turnChanged_.wait(guard, [&] { return serving_ == ticket; });
  }
  void unlock() {
    {
      std::lock_guard guard(mutex_);
      ++serving_;
    }
    turnChanged_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turnChanged_;
  std::uint64_t nextTicket_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace orvel
