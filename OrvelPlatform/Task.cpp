/*
 * Runs work on threads of two kinds. A Task owns its thread, and cancelling only sets the stop
 * token that the work has to look at. Detached work has no owner and shows up only in one
 * process-wide count, which goes up before the thread starts and down as its last step, so that
 * the waiting functions can wait for zero.
 */
#include "OrvelPlatform/Task.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace orvel {

Task::Task(std::function<void(std::stop_token)> work) : thread_(std::move(work)) {}

Task& Task::operator=(Task&& other) noexcept {
  if (this != &other) {
    // The old work is stopped and joined before its thread is replaced, so the assignment blocks
    // until that work returns.
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
    thread_ = std::move(other.thread_);
  }
  return *this;
}

Task::~Task() {
  if (thread_.joinable()) {
    thread_.request_stop();
    // The work itself may destroy its task. A thread cannot join itself, and the exception from
    // trying would end the process here.
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
}

void Task::cancel() noexcept { thread_.request_stop(); }

bool Task::isCancelled() const noexcept { return thread_.get_stop_token().stop_requested(); }

void Task::wait() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Task::detach() {
  if (thread_.joinable()) thread_.detach();
}

bool sleepFor(std::stop_token token, std::chrono::steady_clock::duration duration) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The predicate never holds, so wait_for returns false on a timeout and on a stop alike; the
  // token tells the two apart.
  return !cv.wait_for(lock, token, duration, [] { return false; }) && !token.stop_requested();
}

namespace {
struct DetachedCounter {
  std::mutex m;
  std::condition_variable cv;
  long running = 0;
};
DetachedCounter& detachedCounter() {
  static auto* counter = new DetachedCounter;  // outlives threads still ending at exit
  return *counter;
}
}  // namespace

void runDetached(std::function<void()> work) {
  auto& counter = detachedCounter();
  {
    std::lock_guard lock(counter.m);
    // Counted before the thread exists, so a wait begun right after this call cannot see zero
    // while the work has yet to start.
    ++counter.running;
  }
  std::thread([work = std::move(work)]() mutable {
    try {
      work();
    } catch (...) {
    }
    work = nullptr;  // release what the work captured before we count it as ended
    auto& c = detachedCounter();
    std::lock_guard lock(c.m);
    if (--c.running == 0) c.cv.notify_all();
  }).detach();
}

bool waitForDetachedWork(std::chrono::steady_clock::duration timeout) {
  auto& counter = detachedCounter();
  std::unique_lock lock(counter.m);
  return counter.cv.wait_for(lock, timeout, [&] { return counter.running == 0; });
}

int statusAfterDetachedWork(int status, std::chrono::steady_clock::duration cap) {
  if (waitForDetachedWork(cap)) return status;
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace orvel
