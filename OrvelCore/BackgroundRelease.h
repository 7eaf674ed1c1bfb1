#pragma once
// What the result buffers let go of is freed on one background thread (`result-release`),
// in the order it was let go, so that dropping millions of rows or documents costs the
// main thread one move. The pages freed there are handed back to the system from there
// too (memory::mergeFreedBlocks), in bounded steps.
//
// What they need made ahead (the next blocks, pages faulted in before rows are written to
// them) is made on a second one (`result-prepare`), so that it never waits behind the
// freeing of a dropped result of millions of rows, which may take a second: made late, it
// is made on the main thread after all, the very wait it was to spare.
#include <functional>

namespace orvel::background {

// Runs `make` on the preparing thread after everything asked for before it.
void prepare(std::function<void()> make);

// Runs `drop` on the release thread after everything handed over before it, and after
// everything asked to be prepared before it (so pages are never faulted into a block
// already freed); `drop` merges what it frees itself (memory::mergeFreedBlocks), as often
// as suits its size.
void release(std::function<void()> drop);

// Waits until everything prepared and handed over before this call is done.
void waitForReleases();

}  // namespace orvel::background
