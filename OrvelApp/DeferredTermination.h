#pragma once
// Quitting closes every open connection first, but never waits longer than a cap: the
// reply comes on the main actor when closing finishes or the cap passes, whichever is first.
#include <chrono>
#include <functional>

namespace orvel {

inline constexpr std::chrono::milliseconds kQuitCloseCap{3000};

// `closeAll` runs off the main thread; `reply` runs once, on the main actor.
void terminateAfterClosingConnections(std::function<void()> closeAll, std::function<void()> reply,
                                      std::chrono::milliseconds cap = kQuitCloseCap);

}  // namespace orvel
