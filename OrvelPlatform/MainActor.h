#pragma once
// The main actor: the one thread on which views, view models and result buffers change.
// In the application it is Qt's GUI thread (the loop is installed at start-up); tests
// install a TestMainLoop and pump it themselves.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

namespace orvel {

// Cancels a delayed job that has not run yet; cancelling after it ran does nothing.
class CancelHandle {
 public:
  CancelHandle() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}
  void cancel() const { cancelled_->store(true); }
  bool isCancelled() const { return cancelled_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

// What a main loop offers; one is installed per process.
class MainLoop {
 public:
  virtual ~MainLoop() = default;
  virtual void post(std::function<void()> job) = 0;
  virtual void postDelayed(std::chrono::milliseconds delay, std::function<void()> job) = 0;
  // Runs `job` once the loop has had nothing else to do since it was queued; a loop that
  // cannot tell runs it as a posted job.
  virtual void postWhenIdle(std::function<void()> job) { post(std::move(job)); }
  virtual bool isMainThread() const = 0;
};

class MainActor {
 public:
  static void install(std::shared_ptr<MainLoop> loop);
  static void uninstall();
  static bool isInstalled();

  // Queues `job` to run on the main thread (always later, never in place).
  static void post(std::function<void()> job);
  // Runs `job` on the main thread after `delay`, unless the handle is cancelled first.
  static CancelHandle postDelayed(std::chrono::milliseconds delay, std::function<void()> job);
  // Queues `job` behind whatever the loop has waiting: the paints, input and timers due
  // run first. For work that comes again and again, so that it leaves the loop room.
  static void postWhenIdle(std::function<void()> job);
  static bool isMainThread();

  // Runs `job` on the main thread and waits for its result; in place when already there.
  // Never call it while holding a lock the main thread may want.
  template <class F>
  static auto run(F&& job) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (isMainThread()) return job();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(job));
    auto result = task->get_future();
    post([task] { (*task)(); });
    return result.get();
  }

  // Calls `start` on the main thread with a completion, and waits until the completion
  // has been called (from any thread, later or at once) to return its value; a second
  // call of the completion is ignored. For work that the main thread starts but that
  // ends elsewhere; never call it on the main thread, which would wait for itself.
  template <class R, class F>
  static R await(F&& start) {
    if (isMainThread()) throw std::logic_error("MainActor::await called on the main thread");
    auto promise = std::make_shared<std::promise<R>>();
    auto settled = std::make_shared<std::atomic<bool>>(false);
    auto result = promise->get_future();
    post([promise, settled, start = std::forward<F>(start)]() mutable {
      start([promise, settled](R value) {
        if (!settled->exchange(true)) promise->set_value(std::move(value));
      });
    });
    return result.get();
  }
};

// A main loop for tests: the thread that makes it is the main thread, and jobs run only
// when the test pumps them.
class TestMainLoop : public MainLoop, public std::enable_shared_from_this<TestMainLoop> {
 public:
  // Makes a loop on the calling thread and installs it.
  static std::shared_ptr<TestMainLoop> install();
  ~TestMainLoop() override;

  void post(std::function<void()> job) override;
  void postDelayed(std::chrono::milliseconds delay, std::function<void()> job) override;
  bool isMainThread() const override { return std::this_thread::get_id() == mainThread_; }

  // Runs every job that is due now; returns how many ran.
  int runPending();
  // Pumps the loop until `done` holds or `timeout` passes; returns `done()` at the end. The
  // time is for a machine many times busier than its cores: a passing test never waits it out.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::minutes(2));

 private:
  TestMainLoop() : mainThread_(std::this_thread::get_id()) {}
  // Due jobs run in posting order; `delayed_` holds the others by when they fall due.
  std::thread::id mainThread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t posted_ = 0;
  std::map<std::uint64_t, std::function<void()>> due_;
  std::multimap<std::chrono::steady_clock::time_point, std::pair<std::uint64_t, std::function<void()>>> delayed_;
};

}  // namespace orvel
