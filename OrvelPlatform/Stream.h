#pragma once
// A thread-safe stream of events from one producer to one consumer.
//
// - The producing work starts as soon as the stream is made (Stream::make).
// - Buffering is unbounded unless the consumer gives the stream a capacity
//   (setCapacity): a producer then waits in yield() while that many events are unread,
//   so a slow consumer holds at most that many; ending the stream wakes it. A bounded
//   stream's producer must not run on the consumer's own thread.
// - Events arrive in the order they were yielded; events yielded before a failure are
//   delivered before the failure is rethrown.
// - Ending the stream early (cancel(), or destroying the consumer's Stream) asks the
//   producing work to stop and runs its termination hook exactly once; events yielded
//   after termination are dropped.
// - The termination hook also runs, once, when the producer finishes or fails, so a
//   producer can release what it holds in one place; the reason tells which end it was.
// - A pulling stream (Stream::pulling) has no producer of its own: each next() asks its
//   pull function, on the consumer's thread. It wraps another stream without a thread.
// - The consumer can hand work back to the producer (handBack), which runs it on its own
//   thread at its next yield or at its end: freeing what the producer allocated there, in
//   that thread's allocator arena, takes no lock another thread is waiting on.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "OrvelPlatform/Task.h"

namespace orvel {

enum class StreamTermination { finished, failed, cancelled };

template <class T>
class Stream {
  struct State {
    std::mutex mutex;
    std::condition_variable changed;  // an event arrived or the stream ended
    std::condition_variable drained;  // an event was taken or the stream ended
    std::deque<T> buffer;
    std::size_t capacity = 0;  // unread events a producer may leave; 0 is unbounded
    std::function<void(std::size_t)> onCapacity;  // pulling streams: passes the capacity on
    bool ended = false;       // finish, fail or cancel happened
    bool cancelled = false;   // the consumer ended it
    std::exception_ptr error;
    std::function<void(StreamTermination)> onTermination;
    std::optional<StreamTermination> termination;  // set once, when the stream ends
    std::stop_source stop;
    std::function<std::optional<T>(const std::stop_token&)> pull;  // pulling streams only
    std::vector<std::function<void()>> handedBack;  // for the producer's thread
    std::function<bool(std::function<void()>&)> onHandBack;  // pulling streams: passes it on
  };

  // Producer's thread: runs (and destroys) what the consumer handed back so far.
  static void runHandedBack(const std::shared_ptr<State>& state) {
    std::vector<std::function<void()>> handed;
    {
      std::lock_guard lock(state->mutex);
      if (state->handedBack.empty()) return;
      handed.swap(state->handedBack);
    }
    for (auto& work : handed) {
      work();
      work = nullptr;
    }
  }

  // Marks the stream ended for `reason` (once) and runs the hook outside the lock.
  static void terminate(const std::shared_ptr<State>& state, StreamTermination reason,
                        std::exception_ptr error = nullptr) {
    std::function<void(StreamTermination)> hook;
    {
      std::lock_guard lock(state->mutex);
      if (state->ended) return;
      state->ended = true;
      state->termination = reason;
      if (reason == StreamTermination::failed) state->error = std::move(error);
      // Events left unread go with the stream's state, not with the thread that cancels
      // it (the main thread, for a result it lets go of): next() yields none of them.
      if (reason == StreamTermination::cancelled) state->cancelled = true;
      hook = std::move(state->onTermination);
      state->onTermination = nullptr;
    }
    state->changed.notify_all();
    state->drained.notify_all();
    if (reason == StreamTermination::cancelled) state->stop.request_stop();
    if (hook) hook(reason);
  }

 public:
  // The producer's side.
  class Continuation {
   public:
    Continuation() = default;

    // Appends an event; false (and the event dropped) once the stream has ended. Waits
    // while a bounded stream is full.
    bool yield(T value) const {
      runHandedBack(state_);
      {
        std::unique_lock lock(state_->mutex);
        state_->drained.wait(lock, [&] {
          return state_->ended || state_->capacity == 0 || state_->buffer.size() < state_->capacity;
        });
        if (state_->ended) return false;
        state_->buffer.push_back(std::move(value));
      }
      state_->changed.notify_one();
      return true;
    }
    void finish() const {
      terminate(state_, StreamTermination::finished);
      runHandedBack(state_);
    }
    void fail(std::exception_ptr error) const {
      terminate(state_, StreamTermination::failed, std::move(error));
      runHandedBack(state_);
    }
    template <class E>
    void fail(E error) const {
      fail(std::make_exception_ptr(std::move(error)));
    }
    // Runs `hook` once when the stream ends; at once when it has ended already.
    void onTermination(std::function<void(StreamTermination)> hook) const {
      std::optional<StreamTermination> already;
      {
        std::lock_guard lock(state_->mutex);
        if (state_->ended)
          already = state_->termination;
        else
          state_->onTermination = std::move(hook);
      }
      if (already && hook) hook(*already);
    }
    std::stop_token stopToken() const { return state_->stop.get_token(); }
    bool isCancelled() const {
      std::lock_guard lock(state_->mutex);
      return state_->cancelled;
    }
    bool hasEnded() const {
      std::lock_guard lock(state_->mutex);
      return state_->ended;
    }

   private:
    friend class Stream;
    explicit Continuation(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  // A stream whose producer is `work`, started at once on a thread of its own. When the
  // work returns without ending the stream, the stream finishes; an exception fails it.
  static Stream make(std::function<void(const Continuation&)> work) {
    auto [stream, continuation] = makeWithContinuation();
    runDetached([continuation = continuation, work = std::move(work)] {
      // The failure is published after the handler has ended, so this thread holds no part
      // of the exception (the handler's count lives in the uninstrumented runtime) once the
      // consumer can see it; the consumer alone then frees it.
      std::exception_ptr failure;
      try {
        work(continuation);
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure)
        continuation.fail(std::move(failure));
      else
        continuation.finish();
    });
    return std::move(stream);
  }

  // A stream and its producer's side, for producers that run elsewhere.
  static std::pair<Stream, Continuation> makeWithContinuation() {
    auto state = std::make_shared<State>();
    return {Stream(state), Continuation(state)};
  }

  // A stream whose next event comes from `pull`, called by next() on the consumer's
  // thread with the stream's stop token: an event, none at the end, or an exception that
  // fails the stream. `onTermination` runs once when the stream ends, whichever way;
  // cancelling requests stop on the token before it runs, so the hook can interrupt
  // whatever `pull` waits on.
  // `onCapacity` receives what the consumer passes to setCapacity, for the stream that
  // `pull` reads.
  // `onHandBack` receives what the consumer hands back, for the stream that `pull` reads; it
  // takes the work (true) or leaves it (false) as handBack does.
  static Stream pulling(std::function<std::optional<T>(const std::stop_token&)> pull,
                        std::function<void(StreamTermination)> onTermination = nullptr,
                        std::function<void(std::size_t)> onCapacity = nullptr,
                        std::function<bool(std::function<void()>&)> onHandBack = nullptr) {
    auto state = std::make_shared<State>();
    state->pull = std::move(pull);
    state->onTermination = std::move(onTermination);
    state->onCapacity = std::move(onCapacity);
    state->onHandBack = std::move(onHandBack);
    return Stream(state);
  }

  // A stream that fails at once with `error`.
  template <class E>
  static Stream failing(E error) {
    auto [stream, continuation] = makeWithContinuation();
    continuation.fail(std::move(error));
    return std::move(stream);
  }

  Stream() = default;
  Stream(Stream&&) noexcept = default;
  Stream& operator=(Stream&& other) noexcept {
    if (this != &other) {
      cancel();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() { cancel(); }

  // Waits for the next event. None at the normal end (and after cancel()); rethrows the
  // producer's failure once every earlier event has been read.
  std::optional<T> next() {
    if (!state_) return std::nullopt;
    if (state_->pull) return pullNext();
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->buffer.empty() || state_->ended; });
    return takeLocked();
  }

  // As next(), waiting at most `timeout`; `timedOut` tells a time-out from the end. A
  // pulling stream waits as long as its pull function does.
  std::optional<T> next(std::chrono::steady_clock::duration timeout, bool& timedOut) {
    timedOut = false;
    if (!state_) return std::nullopt;
    if (state_->pull) return pullNext();
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_for(lock, timeout,
                                  [&] { return !state_->buffer.empty() || state_->ended; })) {
      timedOut = true;
      return std::nullopt;
    }
    return takeLocked();
  }

  // Bounds the events held unread to `events` (0: unbounded again); a producer that is
  // ahead finishes the yield it is in and then waits. A pulling stream passes it on.
  void setCapacity(std::size_t events) {
    if (!state_) return;
    std::function<void(std::size_t)> forward;
    {
      std::lock_guard lock(state_->mutex);
      state_->capacity = events;
      forward = state_->onCapacity;
    }
    state_->drained.notify_all();
    if (forward) forward(events);
  }

  // Ends the stream from the consumer's side: the producer is asked to stop and its
  // termination hook runs (once, whichever side ends the stream first).
  void cancel() {
    if (state_) terminate(state_, StreamTermination::cancelled);
  }

  // Any thread: has the producer run `work` on its thread, at its next yield or when it
  // finishes or fails; a pulling stream passes it to the stream it reads. True when taken
  // (`work` is moved from); false, `work` left as it was, when the stream has ended or has
  // no producer to run it.
  bool handBack(std::function<void()>& work) {
    if (!state_) return false;
    std::function<bool(std::function<void()>&)> forward;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->ended) return false;
      if (!state_->pull) {
        state_->handedBack.push_back(std::move(work));
        return true;
      }
      forward = state_->onHandBack;
    }
    return forward && forward(work);
  }

  bool isValid() const { return state_ != nullptr; }

 private:
  explicit Stream(std::shared_ptr<State> state) : state_(std::move(state)) {}

  bool endedLocked() {
    std::lock_guard lock(state_->mutex);
    return state_->ended;
  }
  bool cancelledLocked() {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
  }

  std::optional<T> pullNext() {
    if (endedLocked()) return std::nullopt;
    std::optional<T> value;
    try {
      value = state_->pull(state_->stop.get_token());
    } catch (...) {
      if (cancelledLocked()) return std::nullopt;  // the consumer ended it meanwhile
      terminate(state_, StreamTermination::failed);
      throw;  // reported once, here
    }
    if (!value) {
      terminate(state_, StreamTermination::finished);
      return std::nullopt;
    }
    if (cancelledLocked()) return std::nullopt;
    return value;
  }

  std::optional<T> takeLocked() {
    if (state_->cancelled) return std::nullopt;
    if (!state_->buffer.empty()) {
      T value = std::move(state_->buffer.front());
      state_->buffer.pop_front();
      if (state_->capacity != 0) state_->drained.notify_one();
      return value;
    }
    if (state_->error) {
      auto error = state_->error;
      state_->error = nullptr;  // a failure is reported once
      std::rethrow_exception(error);
    }
    return std::nullopt;
  }

  std::shared_ptr<State> state_;
};

}  // namespace orvel
