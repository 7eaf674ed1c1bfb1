#pragma once
// The C library's allocator, where it needs a nudge.
#include <cstddef>

namespace orvel::memory {

// Blocks this large and larger get a mapping of their own (see below).
inline constexpr std::size_t directlyMappedSize = std::size_t{4} << 20;

// Sets the allocator up for a window that holds and drops millions of small blocks; call it
// once at start-up, before other threads run. Three settings, for the whole process:
// - Every block of 4 MiB and more gets a mapping of its own. glibc otherwise raises that
//   limit (to 32 MiB) as such blocks are freed, and then growing a block of some megabytes
//   (a table header's list of millions of rows) copies it into fresh pages, tens of
//   milliseconds on the main thread, where growing a block of its own remaps its pages.
// - Small blocks are merged with their neighbours as they are freed. glibc otherwise keeps
//   them on fast lists, unmerged, until some later allocation or mergeFreedBlocks merges
//   them all at once while it holds that heap's lock: after millions of rows were dropped,
//   that allocation took hundreds of milliseconds, and while the release thread's merges
//   did that work the main thread waited on their locks in its repaints.
// - The main heap grows by 8 MiB more than it needs, and gives back its free top only past
//   32 MiB (glibc: 128 KiB each). Every grow and give-back is a call that waits for the
//   process's map lock, which the other threads' allocators and page faulting take over
//   and over while rows stream: a repaint that freed a block of some hundred kilobytes gave
//   it back, the next one grew the heap again, and each such call held the main thread up
//   to several milliseconds on a busy machine.
void configureAllocator();

// Merges the blocks freed so far and hands unused pages back to the system, keeping the
// main heap's top room of configureAllocator (whose pages the heap reuses). Blocking, and
// it holds each allocator lock in turn while it runs; call it off the main thread.
// Nothing elsewhere.
void mergeFreedBlocks();

// As mergeFreedBlocks, but keeps no room at the main heap's top: for the end of a piece
// of work that left far more freed below live blocks than a repaint needs (a copy of a
// whole result). Blocking; call it off the main thread.
void handBackFreedMemory();

// Faults the pages of a fresh block in, writable, without writing to them, so that the
// thread that fills it later finds them mapped. Safe while another thread writes to the
// block. Blocking (about a microsecond a page); call it off the main thread. Nothing where
// the system cannot. Under memory pressure the system may populate part of the block and
// refuse the rest (ENOMEM), which then is mapped as it is written: such a refusal is
// counted, for whoever checks which pages are in memory.
void prefault(void* block, std::size_t bytes);
// How many prefaults the system refused in part or whole since the process started.
std::size_t refusedPrefaults();

// Hands the whole pages inside [from, from + bytes) back to the system, keeping them mapped:
// each reads as zeros until it is written again, when it is mapped afresh. For the unused
// end of a block that is still in use.
void handBackPages(void* from, std::size_t bytes);

}  // namespace orvel::memory
