#pragma once
// What the result buffers let go of is freed on one background thread (`result-release`),
// in the order it was let go, so that dropping millions of rows or documents costs the
// main thread one move. What is freed there is then merged by the allocator at once:
// glibc would otherwise merge millions of freed blocks later, inside some allocation of
// another thread (a repaint's on the main thread, for hundreds of milliseconds).
#include <functional>
#include <memory>
#include <utility>

#include "OrvelPlatform/Memory.h"

namespace orvel::background {

// Runs `drop` on the release thread after everything handed over before it; `drop`
// merges what it frees itself (memory::mergeFreedBlocks), as often as suits its size.
void release(std::function<void()> drop);

// Moves `value` to the release thread, destroys it there and merges what it freed.
template <class T>
void releaseValue(T value) {
  release([held = std::make_shared<T>(std::move(value))]() mutable {
    held.reset();
    memory::mergeFreedBlocks();
  });
}

// Waits until everything handed over before this call has been freed.
void waitForReleases();

}  // namespace orvel::background
