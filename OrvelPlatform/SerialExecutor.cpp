/*
 * Runs queued jobs on one thread: callers add to the queue under the mutex and wake the thread,
 * which takes each job out under the lock and runs it unlocked, so a job may post more.
 */
#include "OrvelPlatform/SerialExecutor.h"

namespace orvel {

SerialExecutor::SerialExecutor(std::string name) : name_(std::move(name)), thread_([this] { run(); }) {}

SerialExecutor::~SerialExecutor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

void SerialExecutor::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void SerialExecutor::drain() {
  if (isCurrent()) return;
  sync([] {});
}

void SerialExecutor::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      // Tests the queue, not stopping_, so jobs still queued at shutdown run before the thread
      // ends.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (...) {
      // A posted job has nobody to report to; sync() jobs carry their exception in the future.
    }
  }
}

}  // namespace orvel
