#pragma once
// Mutual exclusion in call order: a caller takes its turn at once and waits for it later,
// so work handed to other threads still runs in the order it was asked for.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace orvel {

// Made with std::make_shared: each turn keeps its queue alive.
class TurnQueue : public std::enable_shared_from_this<TurnQueue> {
 public:
  class Turn {
   public:
    Turn(Turn&& other) noexcept
        : queue_(std::move(other.queue_)), number_(other.number_), waited_(other.waited_) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;
    // Passes the turn on; waits for it first when it was never waited for, so that the
    // turns after it keep their order.
    ~Turn() {
      if (!queue_) return;
      wait();
      std::lock_guard guard(queue_->mutex_);
      ++queue_->serving_;
      queue_->changed_.notify_all();
    }
    // Blocks until every earlier turn has passed.
    void wait() {
      if (waited_) return;
      std::unique_lock lock(queue_->mutex_);
      queue_->changed_.wait(lock, [&] { return queue_->serving_ == number_; });
      waited_ = true;
    }

   private:
    friend class TurnQueue;
    Turn(std::shared_ptr<TurnQueue> queue, std::uint64_t number) : queue_(std::move(queue)), number_(number) {}
    std::shared_ptr<TurnQueue> queue_;
    std::uint64_t number_;
    bool waited_ = false;
  };

  Turn take() {
    std::lock_guard guard(mutex_);
    return Turn(shared_from_this(), next_++);
  }

  // True when no turn is taken and not yet passed on.
  bool idle() {
    std::lock_guard guard(mutex_);
    return serving_ == next_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace orvel
