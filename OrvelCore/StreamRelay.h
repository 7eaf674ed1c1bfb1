#pragma once
// The one relay loop of the result buffers: a worker thread reads an event stream to its
// end and hands every event, then the end state, to the main actor.
//
// Events wait in a mailbox, and the main actor is sent one job whenever the mailbox goes
// from empty to holding something; that job takes everything waiting. Posting a job per
// event (thousands a second while rows stream) made the reader and the main thread
// contend for the main loop's event queue lock, and sent the main thread a few small
// blocks per event from the reader's allocator arena to free, which the main thread then
// reused for its own data and later had to wait on that arena's lock to free again.
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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

// What the reader has handed over and the main actor has not taken yet.
template <class Event>
class EventMailbox {
 public:
  // True when the mailbox was waiting for no drain: the caller then posts one.
  bool put(Event event) {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(event));
    return !std::exchange(drainPosted_, true);
  }

  // Hands every waiting event to `onEvent`, oldest first. Takes them out under the lock
  // and calls out without it, so a nested drain (from a nested event loop) is safe.
  void drain(const std::function<void(Event)>& onEvent) {
    std::vector<Event> taken;
    {
      std::lock_guard lock(mutex_);
      taken.swap(waiting_);
      waiting_.swap(spare_);  // the last drain's emptied storage, so the reader seldom allocates
      drainPosted_ = false;
    }
    for (auto& event : taken) onEvent(std::move(event));
    taken.clear();
    std::lock_guard lock(mutex_);
    spare_ = std::move(taken);
  }

 private:
  std::mutex mutex_;
  std::vector<Event> waiting_;
  std::vector<Event> spare_;
  bool drainPosted_ = false;
};

// Reads `stream` on a worker thread. `onEvent` and then `onEnd` run on the main actor;
// each decides there whether its consumption is still the current one.
template <class Event>
void relayToMainActor(std::shared_ptr<Stream<Event>> stream, std::function<void(Event)> onEvent,
                      std::function<void(ConsumptionState)> onEnd) {
  runDetached([stream = std::move(stream), onEvent = std::move(onEvent), onEnd = std::move(onEnd)] {
    auto mailbox = std::make_shared<EventMailbox<Event>>();
    ConsumptionState end = ConsumptionState::complete();
    try {
      while (auto event = stream->next())
        if (mailbox->put(std::move(*event))) MainActor::post([mailbox, onEvent] { mailbox->drain(onEvent); });
    } catch (...) {
      end = consumptionEnd(std::current_exception());
    }
    // Jobs run in order, so a drain posted above runs first; this one takes what came after.
    MainActor::post([mailbox, onEvent, onEnd, end] {
      mailbox->drain(onEvent);
      onEnd(end);
    });
  });
}

}  // namespace orvel
