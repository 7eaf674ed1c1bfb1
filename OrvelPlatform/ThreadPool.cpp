/*
 * Workers take jobs from one queue, oldest first. mutex_ guards the queue and stopping_, and wake_
 * announces a change to either.
 */
#include "OrvelPlatform/ThreadPool.h"

#include <algorithm>

namespace orvel {

ThreadPool::ThreadPool(unsigned threads) {
  threads = std::max(1u, threads);
  workers_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

ThreadPool& ThreadPool::shared() {
  // hardware_concurrency may return 0 when the count is unknown; the minimum of four covers that.
  static auto* pool = new ThreadPool(std::max(4u, std::thread::hardware_concurrency()));
  return *pool;
}

void ThreadPool::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void ThreadPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      // Nothing is queued, so stopping_ ended the wait. Testing the queue rather than the flag
      // lets remaining jobs run first.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();  // packaged tasks keep their own exceptions
  }
}

}  // namespace orvel
