#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include <malloc.h>

#include "OrvelPlatform/Memory.h"

// glibc's allocator itself: a sanitizer build replaces malloc, not these.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void __libc_free(void* block);
extern "C" int __libc_mallopt(int option, int value);

using namespace orvel;

// Freed small blocks wait in glibc's fast lists until something merges them; left there by
// the million, a later allocation on the main thread merged them for hundreds of
// milliseconds.
TEST(Memory, MergeFreedBlocksLeavesNoFreedSmallBlockUnmerged) {
  std::vector<void*> blocks;
  for (int i = 0; i < 20000; ++i) blocks.push_back(__libc_malloc(48));
  // Every other one, so that each freed block has neighbours still in use.
  for (std::size_t i = 0; i < blocks.size(); i += 2) __libc_free(blocks[i]);
  ASSERT_GT(mallinfo2().fsmblks, 0u);

  memory::mergeFreedBlocks();
  EXPECT_EQ(mallinfo2().fsmblks, 0u);

  for (std::size_t i = 1; i < blocks.size(); i += 2) __libc_free(blocks[i]);
}

// Set up as the application sets it up, small blocks never wait unmerged in the first place.
TEST(Memory, ConfiguredAllocatorKeepsNoFreedSmallBlockUnmerged) {
  memory::configureAllocator();
  std::vector<void*> blocks;
  for (int i = 0; i < 20000; ++i) blocks.push_back(__libc_malloc(48));
  for (std::size_t i = 0; i < blocks.size(); i += 2) __libc_free(blocks[i]);
  EXPECT_EQ(mallinfo2().fsmblks, 0u);
  for (std::size_t i = 1; i < blocks.size(); i += 2) __libc_free(blocks[i]);
  // Back to glibc's defaults for the tests that follow in this process.
  __libc_mallopt(M_MXFAST, static_cast<int>(64 * sizeof(std::size_t) / 4));
  __libc_mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}
