#pragma once
// What the result buffers let go of is freed on one background thread (`result-release`),
// in the order it was let go, so that dropping millions of rows or documents costs the
// main thread one move. What is freed there is merged by the allocator there too: glibc
// would otherwise merge millions of freed blocks later, inside some allocation of another
// thread (a repaint's on the main thread, for hundreds of milliseconds).
#include <functional>

namespace orvel::background {

// Runs `drop` on the release thread after everything handed over before it; `drop`
// merges what it frees itself (memory::mergeFreedBlocks), as often as suits its size.
void release(std::function<void()> drop);

// Waits until everything handed over before this call has been freed.
void waitForReleases();

}  // namespace orvel::background
