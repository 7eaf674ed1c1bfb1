#pragma once
// The one relay loop of the result buffers: a worker thread reads an event stream to its
// end and hands every event, then the end state, to the main actor.
//
// Events wait in a mailbox, and the main actor is sent one job when none is queued; that
// job takes what is waiting, a few milliseconds' worth at a time, and queues itself again
// while events are left. Posting a job per
// event (thousands a second while rows stream) made the reader and the main thread
// contend for the main loop's event queue lock, and sent the main thread a few small
// blocks per event from the reader's allocator arena to free, which the main thread then
// reused for its own data and later had to wait on that arena's lock to free again.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "OrvelCore/BackgroundRelease.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Stream.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

// Where a result buffer's consumption stands.
struct ConsumptionState {
  enum class Kind { failed, running, complete, cancelled };
  Kind kind = Kind::running;
  std::string message;  // failed only

  static ConsumptionState failed(std::string m) { return {Kind::failed, std::move(m)}; }
  static ConsumptionState running() { return {Kind::running, {}}; }
  static ConsumptionState complete() { return {Kind::complete, {}}; }
  static ConsumptionState cancelled() { return {Kind::cancelled, {}}; }
  bool operator==(const ConsumptionState&) const = default;
};

// The end a stream's failure gives its consumption: cancelled for an engine's
// cancellation, failed with the error's description otherwise.
ConsumptionState consumptionEnd(const std::exception_ptr& error);

// How long one drain hands events on before it lets the main loop paint and beat: a
// drain that took everything a fast reader had sent while the window was busy painting
// appended thousands of rows at once, and the frame after it waited for all of them. The
// repaint of what a drain appended comes in the loop's next turn, before anything else
// waiting: the two together must fit a frame at 120 Hz, and a repaint of a full grid takes
// 3 to 6 ms, 7 on a busy machine's X server.
inline constexpr std::chrono::milliseconds kDrainBudget{1};

// What the reader has handed over and the main actor has not taken yet. At most one drain
// is queued at a time, so parts of a backlog never pile up behind one another.
template <class Event>
class EventMailbox {
 public:
  // True when no drain was queued: the caller then queues one.
  bool put(Event event) {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(event));
    return !std::exchange(drainQueued_, true);
  }

  // Hands the waiting events to `onEvent`, oldest first, while the next one, taking as
  // long as the longest so far, would still end within `budget` (at least one). Returns
  // true when events are still waiting, those left ahead of those that came meanwhile: the
  // drain stays queued, and the caller queues it again. Calls out without the lock.
  bool drain(const std::function<void(Event)>& onEvent,
             std::chrono::steady_clock::duration budget = std::chrono::steady_clock::duration::max()) {
    std::vector<Event> taken;
    {
      std::lock_guard lock(mutex_);
      taken.swap(waiting_);
      waiting_.swap(spare_);  // the last drain's emptied storage, so the reader seldom allocates
    }
    // Stopping only once the budget had passed let the last event run past it by as long
    // as an event takes, a batch announced to a grid among them.
    const auto started = std::chrono::steady_clock::now();
    auto longest = std::chrono::steady_clock::duration::zero();
    std::size_t handed = 0;
    while (handed < taken.size()) {
      const auto before = std::chrono::steady_clock::now();
      onEvent(std::move(taken[handed++]));
      const auto after = std::chrono::steady_clock::now();
      longest = std::max(longest, after - before);
      if (after - started + longest > budget) break;
    }
    std::lock_guard lock(mutex_);
    waiting_.insert(waiting_.begin(), std::make_move_iterator(taken.begin() + static_cast<std::ptrdiff_t>(handed)),
                    std::make_move_iterator(taken.end()));
    taken.clear();
    spare_ = std::move(taken);
    if (!waiting_.empty()) return true;
    drainQueued_ = false;
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<Event> waiting_;
  std::vector<Event> spare_;
  bool drainQueued_ = false;
};

// One relay's mailbox and where its events go, shared by its reader and its drains.
template <class Event>
struct RelayDrain {
  explicit RelayDrain(std::function<void(Event)> onEvent) : onEvent(std::move(onEvent)) {}
  EventMailbox<Event> mailbox;
  const std::function<void(Event)> onEvent;
  // Set by the reader once it has read the stream to its end and holds no share of this.
  std::atomic<bool> readerDone{false};
};

// Drains `relay`'s mailbox on the main actor a budget at a time, each part once the loop
// has painted and handled what came meanwhile: a reader that keeps posting would otherwise
// keep the loop from ever going idle, and Qt fires no timer again until it has.
// `afterLast`, when given, runs once nothing is left.
//
// A drain that ends after the reader has may hold the last share of what the events were
// read for (through `onEvent`, the consumption's stream and what it kept), and the job is
// destroyed on the main thread, in one event long after it ran: that share goes to the
// release thread instead.
template <class Event>
void postDrain(std::shared_ptr<RelayDrain<Event>> relay, std::function<void()> afterLast = {}) {
  MainActor::postWhenIdle([relay = std::move(relay), afterLast = std::move(afterLast)]() mutable {
    if (relay->mailbox.drain(relay->onEvent, kDrainBudget)) return postDrain(std::move(relay), std::move(afterLast));
    if (afterLast) afterLast();
    if (relay->readerDone.load(std::memory_order_acquire))
      background::release([relay = std::move(relay), afterLast = std::move(afterLast)] {});
  });
}

// Reads `stream` on a worker thread. `onEvent` and then `onEnd` run on the main actor;
// each decides there whether its consumption is still the current one.
template <class Event>
void relayToMainActor(std::shared_ptr<Stream<Event>> stream, std::function<void(Event)> onEvent,
                      std::function<void(ConsumptionState)> onEnd) {
  runDetached([stream = std::move(stream), onEvent = std::move(onEvent), onEnd = std::move(onEnd)]() mutable {
    auto relay = std::make_shared<RelayDrain<Event>>(std::move(onEvent));
    ConsumptionState end = ConsumptionState::complete();
    try {
      while (auto event = stream->next())
        if (relay->mailbox.put(std::move(*event))) postDrain(relay);
    } catch (...) {
      end = consumptionEnd(std::current_exception());
    }
    // Every drain takes the oldest events first, and the end's own drain ends only once
    // nothing is left (a drain still queued then finds nothing): the end comes after the
    // last event, however many parts they take.
    std::function<void()> afterLast = [onEnd = std::move(onEnd), end] { onEnd(end); };
    relay->readerDone.store(true, std::memory_order_release);
    postDrain(std::move(relay), std::move(afterLast));
  });
}

}  // namespace orvel
