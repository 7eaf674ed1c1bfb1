#pragma once
// What the result buffers let go of is freed on one background thread (`result-release`),
// in the order it was let go, so that dropping millions of rows or documents costs the
// main thread one move. The pages freed there are handed back to the system from there
// too (memory::mergeFreedBlocks), in bounded steps.
#include <functional>

namespace orvel::background {

// Runs `drop` on the release thread after everything handed over before it; `drop`
// merges what it frees itself (memory::mergeFreedBlocks), as often as suits its size.
void release(std::function<void()> drop);

// Waits until everything handed over before this call has been freed.
void waitForReleases();

}  // namespace orvel::background
