#pragma once
// The stop of the work the calling thread does for one request (a backup), for the reads
// it makes on the way that take no stop of their own (an introspector's catalogue
// queries). A driver checks it as such a read starts: a stop asked between two of them,
// when no statement runs for cancelCurrentQuery to interrupt, still stops the next one.
// Only the thread that set it sees it; another thread's reads on the same connection (a
// sidebar filling) go on.
#include <stop_token>
#include <utility>

namespace orvel {

class ThreadStop {
 public:
  explicit ThreadStop(std::stop_token stop) : previous_(std::exchange(current_, std::move(stop))) {}
  ~ThreadStop() { current_ = std::move(previous_); }
  ThreadStop(const ThreadStop&) = delete;
  ThreadStop& operator=(const ThreadStop&) = delete;

  // The calling thread's stop; one that is never requested where none was set.
  static const std::stop_token& current() { return current_; }

 private:
  static inline thread_local std::stop_token current_;
  std::stop_token previous_;
};

}  // namespace orvel
