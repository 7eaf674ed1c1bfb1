#pragma once
// Work that runs off the calling thread. Cancelling is cooperative: the work polls its
// std::stop_token (or sleeps through sleepFor, which wakes on cancellation).
#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>

namespace orvel {

class Task {
 public:
  Task() = default;
  explicit Task(std::function<void(std::stop_token)> work);
  Task(Task&&) noexcept = default;
  Task& operator=(Task&&) noexcept;
  // Destroying a task that still runs cancels it and waits for it to end.
  ~Task();

  void cancel() noexcept;
  bool isCancelled() const noexcept;
  bool isRunning() const noexcept { return thread_.joinable(); }
  void wait();
  // Lets the work finish on its own; the task object no longer owns it.
  void detach();

 private:
  std::jthread thread_;
};

// Sleeps for `duration`; returns false (early) when `token` asks to stop.
bool sleepFor(std::stop_token token, std::chrono::steady_clock::duration duration);

// Runs `work` on a thread of its own that nobody joins. Every such thread is counted so
// that shutdown and tests can wait until all of them have ended.
void runDetached(std::function<void()> work);
// Waits until no detached work runs; false when `timeout` passed first.
bool waitForDetachedWork(std::chrono::steady_clock::duration timeout);
// For the end of main(): returns `status` once no detached work runs. Work still running
// after `cap` (a cancel still connecting to its server, say) would meet the libraries it
// uses being torn down by exit(), so then the process ends at once with `status`, after
// flushing its streams, without running exit handlers or static destructors.
int statusAfterDetachedWork(int status, std::chrono::steady_clock::duration cap);

}  // namespace orvel
