#pragma once
// The one relay loop of the result buffers: a worker thread reads an event stream to its
// end and hands every event, then the end state, to the main actor, one job each.
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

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

// Reads `stream` on a worker thread. `onEvent` and then `onEnd` run on the main actor;
// each decides there whether its consumption is still the current one.
template <class Event>
void relayToMainActor(std::shared_ptr<Stream<Event>> stream, std::function<void(Event)> onEvent,
                      std::function<void(ConsumptionState)> onEnd) {
  runDetached([stream = std::move(stream), onEvent = std::move(onEvent), onEnd = std::move(onEnd)] {
    ConsumptionState end = ConsumptionState::complete();
    try {
      while (auto event = stream->next()) {
        auto shared = std::make_shared<Event>(std::move(*event));
        MainActor::post([onEvent, shared] { onEvent(std::move(*shared)); });
      }
    } catch (...) {
      end = consumptionEnd(std::current_exception());
    }
    MainActor::post([onEnd, end] { onEnd(end); });
  });
}

}  // namespace orvel
