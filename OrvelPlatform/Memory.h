#pragma once
// The C library's allocator, where it needs a nudge. Blocking; call it off the main thread.
namespace orvel::memory {

// Merges the blocks freed so far and hands unused pages back to the system (glibc keeps
// freed small blocks unmerged until a later allocation merges them all at once, which
// can take hundreds of milliseconds after millions of frees). Nothing elsewhere.
void mergeFreedBlocks();

}  // namespace orvel::memory
