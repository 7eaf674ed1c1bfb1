/*
 * Closing on a detached task races a timer on the main actor, and whichever ends first gives the
 * reply.
 */
#include "OrvelApp/DeferredTermination.h"

#include <atomic>
#include <memory>

#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

void terminateAfterClosingConnections(std::function<void()> closeAll, std::function<void()> reply,
                                      std::chrono::milliseconds cap) {
  struct Race {
    std::atomic<bool> answered{false};
    std::function<void()> reply;
    CancelHandle timer;
    void answer() {  // main actor
      // exchange() returns the old value: if closing takes 3500 ms against a cap of 3000, the
      // timer replies and the later call stops here.
      if (answered.exchange(true)) return;
      timer.cancel();
      reply();
    }
  };
  auto race = std::make_shared<Race>();
  race->reply = std::move(reply);
  race->timer = MainActor::postDelayed(cap, [race] { race->answer(); });
  // The closing work may outlive the reply; the terminating process then abandons it.
  runDetached([race, closeAll = std::move(closeAll)] {
    // A failed close must still reach the post below, or the reply would wait for the cap.
    try {
      closeAll();
    } catch (...) {
    }
    MainActor::post([race] { race->answer(); });
  });
}

}  // namespace orvel
