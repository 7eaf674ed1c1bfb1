/*
 * Checks the threading helpers by letting threads meet and recording what each side saw, which is
 * compared after a join, a drain or a bounded wait. The MainActor tests install a loop that makes
 * the test's own thread the main one. Jobs posted to it run while that thread pumps the loop, so
 * work that waits for the main thread is started on another thread. These tests uninstall the loop
 * at their end, before the next one installs its own.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/SerialExecutor.h"
#include "OrvelPlatform/Signal.h"
#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/ThreadPool.h"

using namespace orvel;
using namespace std::chrono_literals;

TEST(Task, CancelWakesASleepingTask) {
  std::atomic<bool> sleptFully{true};
  auto start = std::chrono::steady_clock::now();
  {
    // sleptFully starts as true, so the test passes only when sleepFor itself reports that its 30
    // s sleep was cut short.
    Task task([&](std::stop_token token) { sleptFully = sleepFor(token, 30s); });
    std::this_thread::sleep_for(10ms);
    task.cancel();
    task.wait();
  }
  EXPECT_FALSE(sleptFully);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Task, DestroyingARunningTaskCancelsAndJoinsIt) {
  std::atomic<bool> finished{false};
  {
    Task task([&](std::stop_token token) {
      while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
      // Reached only after the loop has seen the stop. Finding it true after the scope shows that
      // the destructor both asked for the stop, without which the loop would not end, and waited
      // for the thread.
      finished = true;
    });
  }
  EXPECT_TRUE(finished);
}

namespace {
// A global because atexit takes a plain function pointer, so its handler cannot capture the
// descriptor.
int exitHandlerPipe = -1;

// Runs, in a child process, detached work that lasts `work` and then returns from a
// main() that ends with statusAfterDetachedWork(7, cap); gives the child's exit status and
// whether its exit handlers ran.
std::pair<int, bool> endAProcessWithDetachedWork(std::chrono::milliseconds work, std::chrono::milliseconds cap) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, false};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    exitHandlerPipe = fds[1];
    std::atexit([] { (void)!write(exitHandlerPipe, "x", 1); });
    runDetached([work] { std::this_thread::sleep_for(work); });
    // The argument is evaluated before std::exit starts, so if statusAfterDetachedWork ends the
    // process itself, the handler never writes its byte.
    std::exit(statusAfterDetachedWork(7, cap));
  }
  // The parent's write end must be closed before the read. Left open, it would keep the read
  // waiting for ever when the child ended without writing, instead of giving 0 at the end of the
  // pipe.
  close(fds[1]);
  int status = 0;
  waitpid(child, &status, 0);
  char byte = 0;
  const bool handlersRan = read(fds[0], &byte, 1) == 1;
  close(fds[0]);
  // A child ended by a signal has no exit status and gives -1, which differs from the 7 the test
  // expects.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, handlersRan};
}
}  // namespace

TEST(Task, AProcessEndsAfterItsDetachedWorkOrWithoutExitHandlersWhenItOutlastsTheCap) {
  struct Case {
    std::chrono::milliseconds work, cap;
    bool handlersRun;
  };
  // In the first case 10 ms of work ends well inside the 5 s cap, so the handlers run. In the
  // second, 30 s of work outlasts the 50 ms cap, and the process still has to end with 7, but
  // without its handlers.
  for (const Case& c : {Case{10ms, 5000ms, true}, Case{30000ms, 50ms, false}}) {
    const auto start = std::chrono::steady_clock::now();
    const auto [status, handlersRan] = endAProcessWithDetachedWork(c.work, c.cap);
    EXPECT_EQ(status, 7) << c.work.count();
    EXPECT_EQ(handlersRan, c.handlersRun) << c.work.count();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the cap bounds the wait";
  }
}

TEST(SerialExecutor, RunsJobsOneAtATimeInOrder) {
  SerialExecutor executor("test");
  std::vector<int> order;
  std::atomic<int> concurrent{0}, maxConcurrent{0};
  for (int i = 0; i < 100; ++i) {
    executor.post([&, i] {
      int now = ++concurrent;
      maxConcurrent = std::max(maxConcurrent.load(), now);
      order.push_back(i);
      --concurrent;
    });
  }
  // order is a plain vector: the jobs may append to it without a lock because they run one at a
  // time, and it may be read below because drain has waited for them.
  executor.drain();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(maxConcurrent.load(), 1);
}

TEST(SerialExecutor, SyncReturnsValuesRethrowsAndRunsInPlaceWhenNested) {
  SerialExecutor executor;
  EXPECT_EQ(executor.sync([] { return 41 + 1; }), 42);
  EXPECT_THROW(executor.sync([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
  // A job that calls sync on its own executor must not deadlock.
  EXPECT_EQ(executor.sync([&] { return executor.sync([] { return 7; }); }), 7);
}

TEST(ThreadPool, RunsJobsConcurrently) {
  ThreadPool pool(4);
  std::atomic<int> arrived{0};
  std::vector<std::future<void>> jobs;
  for (int i = 0; i < 4; ++i)
    jobs.push_back(pool.submit([&] {
      ++arrived;
      // Each job waits until all four run at once; a pool of one thread would never get there.
      auto deadline = std::chrono::steady_clock::now() + 5s;
      while (arrived < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    }));
  // Waits for every job, so that none still uses the locals it captured by reference, and rethrows
  // what a job threw.
  for (auto& j : jobs) j.get();
  EXPECT_EQ(arrived.load(), 4);
  EXPECT_EQ(pool.submit([] { return 5; }).get(), 5);
}

TEST(MainActor, TestLoopRunsPostedJobsOnTheMainThreadWhenPumped) {
  auto loop = TestMainLoop::install();
  EXPECT_TRUE(MainActor::isMainThread());
  std::atomic<bool> ranOnMain{false};
  std::atomic<bool> offMainSeesOff{false};
  // Joined before the loop is pumped, so post must return without waiting for its job: the main
  // thread is held in the join and could not run it.
  std::thread([&] {
    offMainSeesOff = !MainActor::isMainThread();
    MainActor::post([&] { ranOnMain = MainActor::isMainThread(); });
  }).join();
  EXPECT_FALSE(ranOnMain);  // nothing runs until the test pumps
  EXPECT_TRUE(loop->runUntil([&] { return ranOnMain.load(); }, 2s));
  EXPECT_TRUE(offMainSeesOff);
  MainActor::uninstall();
}

// The main thread starts the work; it ends on another thread, whose completion the
// waiting thread receives; a late second completion changes nothing.
TEST(MainActor, AwaitReturnsWhatTheCompletionGivesFromAnotherThread) {
  auto loop = TestMainLoop::install();
  std::atomic<bool> startedOnMain{false};
  std::thread finisher;
  std::atomic<int> result{0};
  std::thread waiter([&] {
    result = MainActor::await<int>([&](std::function<void(int)> done) {
      startedOnMain = MainActor::isMainThread();
      // The thread takes its own copy of done, since the starting function returns on the main
      // thread while the completion is still to come.
      finisher = std::thread([done] {
        done(42);
        done(7);
      });
    });
  });
  // The main thread has to pump here before it joins the waiter: await needs it to run the
  // starting function, so joining first would leave the two waiting for each other.
  EXPECT_TRUE(loop->runUntil([&] { return result.load() != 0; }, 5s));
  waiter.join();
  finisher.join();
  EXPECT_TRUE(startedOnMain);
  EXPECT_EQ(result.load(), 42);
  // On the main thread await would block the very thread that has to start the work, so it throws
  // instead.
  EXPECT_THROW(MainActor::await<int>([](std::function<void(int)> done) { done(1); }), std::logic_error);
  MainActor::uninstall();
}

TEST(MainActor, DelayedJobsWaitAndCanBeCancelled) {
  auto loop = TestMainLoop::install();
  // Plain bools are enough, as the delayed jobs run on this thread, inside runPending and
  // runUntil.
  bool first = false, second = false;
  auto start = std::chrono::steady_clock::now();
  MainActor::postDelayed(30ms, [&] { first = true; });
  auto handle = MainActor::postDelayed(10ms, [&] { second = true; });
  handle.cancel();
  loop->runPending();
  EXPECT_FALSE(first);
  EXPECT_TRUE(loop->runUntil([&] { return first; }, 2s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  // The condition never holds, so this pumps for the full 20 ms, long after the cancelled job's 10
  // ms have passed.
  loop->runUntil([] { return false; }, 20ms);
  EXPECT_FALSE(second);
  MainActor::uninstall();
}

TEST(MainActor, RunFromAnotherThreadWaitsForTheMainThread) {
  auto loop = TestMainLoop::install();
  std::atomic<int> result{0};
  // A job on the wrong thread gives -1 rather than 0, so the wait below ends either way and the
  // comparison shows the error.
  std::thread worker([&] { result = MainActor::run([] { return MainActor::isMainThread() ? 1 : -1; }); });
  EXPECT_TRUE(loop->runUntil([&] { return result.load() != 0; }, 2s));
  worker.join();
  EXPECT_EQ(result.load(), 1);
  MainActor::uninstall();
}

TEST(Signal, NotifiesConnectedSlotsUntilDisconnected) {
  Signal<int> signal;
  std::vector<int> a, b;
  auto ca = signal.connect([&](int v) { a.push_back(v); });
  {
    // Disconnects when the scope ends, so b receives 1 but not 2, while ca lasts until its
    // explicit disconnect and a receives both.
    ScopedConnection cb = signal.connect([&](int v) { b.push_back(v); });
    signal.emit(1);
  }
  signal.emit(2);
  ca.disconnect();
  signal.emit(3);
  EXPECT_EQ(a, (std::vector<int>{1, 2}));
  EXPECT_EQ(b, (std::vector<int>{1}));
  EXPECT_EQ(signal.slotCount(), 0u);
}

TEST(Signal, ASlotMayDisconnectItselfWhileEmitting) {
  Signal<> signal;
  int calls = 0;
  // Declared ahead of the connect so that the slot can refer to it; it holds the connection by the
  // time the first emit runs the slot.
  Connection self;
  self = signal.connect([&] {
    ++calls;
    self.disconnect();
  });
  signal.emit();
  signal.emit();
  EXPECT_EQ(calls, 1);
}
