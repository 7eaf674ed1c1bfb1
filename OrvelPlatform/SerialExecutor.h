#pragma once
// One thread that runs submitted jobs one at a time, in order: the executor of an
// actor-like class whose state must only be touched from one place.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace orvel {

class SerialExecutor {
 public:
  explicit SerialExecutor(std::string name = {});
  // Runs the jobs already queued, then ends the thread.
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  void post(std::function<void()> job);

  // Runs `job` on the executor and waits for its result (or rethrows its exception).
  // Called from the executor's own thread, it runs the job in place.
  template <class F>
  auto sync(F&& job) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (isCurrent()) return job();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(job));
    auto result = task->get_future();
    post([task] { (*task)(); });
    return result.get();
  }

  // Waits until every job posted before this call has run.
  void drain();

  bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
  const std::string& name() const { return name_; }

 private:
  void run();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace orvel
