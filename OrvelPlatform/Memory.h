#pragma once
// The C library's allocator, where it needs a nudge.
#include <cstddef>

namespace orvel::memory {

// Blocks this large and larger get a mapping of their own (see below).
inline constexpr std::size_t directlyMappedSize = std::size_t{4} << 20;

// Gives every block of 4 MiB and more a mapping of its own, for the whole process; call it
// once at start-up, before other threads run. glibc otherwise raises that limit (to
// 32 MiB) as such blocks are freed, and then growing a block of some megabytes (a table
// header's list of millions of rows) copies it into fresh pages, tens of milliseconds on
// the main thread, where growing a block of its own remaps its pages instead.
void mapLargeBlocksDirectly();

// Merges the blocks freed so far and hands unused pages back to the system (glibc keeps
// freed small blocks unmerged until a later allocation merges them all at once, which
// can take hundreds of milliseconds after millions of frees). Blocking; call it off the
// main thread. Nothing elsewhere.
void mergeFreedBlocks();

}  // namespace orvel::memory
