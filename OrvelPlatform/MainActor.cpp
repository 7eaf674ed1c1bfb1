/*
 * Keeps the process's one main loop in a mutex-guarded slot, forwards posted jobs to it, and
 * implements the loop that tests pump by hand. Posting before a loop is installed throws
 * std::logic_error. In TestMainLoop a job waits in one of two maps until runPending() runs it on
 * the pumping thread. The slot and the test loop have a mutex each, and neither is held while a
 * job runs.
 */
#include "OrvelPlatform/MainActor.h"

#include <stdexcept>

namespace orvel {

namespace {
std::mutex& loopMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<MainLoop>& loopSlot() {
  static std::shared_ptr<MainLoop> loop;
  return loop;
}
// Returns a shared owner, so the loop outlives a concurrent uninstall() and is called after the
// slot's mutex is released.
std::shared_ptr<MainLoop> currentLoop() {
  std::lock_guard lock(loopMutex());
  auto loop = loopSlot();
  if (!loop) throw std::logic_error("no main loop is installed");
  return loop;
}
}  // namespace

void MainActor::install(std::shared_ptr<MainLoop> loop) {
  std::lock_guard lock(loopMutex());
  loopSlot() = std::move(loop);
}

void MainActor::uninstall() {
  std::lock_guard lock(loopMutex());
  loopSlot().reset();
}

bool MainActor::isInstalled() {
  std::lock_guard lock(loopMutex());
  return loopSlot() != nullptr;
}

void MainActor::post(std::function<void()> job) { currentLoop()->post(std::move(job)); }

void MainActor::postWhenIdle(std::function<void()> job) { currentLoop()->postWhenIdle(std::move(job)); }

CancelHandle MainActor::postDelayed(std::chrono::milliseconds delay, std::function<void()> job) {
  CancelHandle handle;
  // The copied handle shares its flag with the returned one. Cancelling leaves the job queued; the
  // flag is read when it falls due.
  currentLoop()->postDelayed(delay, [handle, job = std::move(job)] {
    if (!handle.isCancelled()) job();
  });
  return handle;
}

bool MainActor::isMainThread() {
  std::shared_ptr<MainLoop> loop;
  {
    std::lock_guard lock(loopMutex());
    loop = loopSlot();
  }
  // False without a loop, so run() goes on to post(), which throws instead of waiting forever.
  return loop && loop->isMainThread();
}

std::shared_ptr<TestMainLoop> TestMainLoop::install() {
  std::shared_ptr<TestMainLoop> loop(new TestMainLoop);
  MainActor::install(loop);
  return loop;
}

TestMainLoop::~TestMainLoop() = default;

void TestMainLoop::post(std::function<void()> job) {
  postDelayed(std::chrono::milliseconds(0), std::move(job));
}

void TestMainLoop::postDelayed(std::chrono::milliseconds delay, std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    const auto order = posted_++;
    if (delay.count() <= 0)
      due_.emplace(order, std::move(job));
    else
      delayed_.emplace(std::chrono::steady_clock::now() + delay, std::pair(order, std::move(job)));
  }
  wake_.notify_all();
}

int TestMainLoop::runPending() {
  int ran = 0;
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      const auto now = std::chrono::steady_clock::now();
      // Expired jobs keep their posting number: number 0 delayed by 5 ms runs before number 1
      // posted without delay, if both are due at this pass.
      while (!delayed_.empty() && delayed_.begin()->first <= now) {
        auto& [order, run] = delayed_.begin()->second;
        due_.emplace(order, std::move(run));
        delayed_.erase(delayed_.begin());
      }
      if (!due_.empty()) {  // first due job in posting order
        job = std::move(due_.begin()->second);
        due_.erase(due_.begin());
      }
    }
    if (!job) return ran;
    // Run unlocked, so the job can itself post; a job it posts without delay runs in this same
    // call.
    job();
    ++ran;
  }
}

bool TestMainLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (runPending() > 0) continue;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::unique_lock lock(mutex_);
    // At most 5 ms per wait, since `done` may turn true through another thread that never notifies
    // wake_.
    auto wakeAt = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
    // A job posted since runPending() returned has already sent its notification; waiting now
    // would miss it.
    if (!due_.empty()) continue;
    if (!delayed_.empty()) wakeAt = std::min(wakeAt, delayed_.begin()->first);
    wake_.wait_until(lock, wakeAt);
  }
  return done();
}

}  // namespace orvel
