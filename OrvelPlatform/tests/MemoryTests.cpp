#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include <malloc.h>

#include "OrvelPlatform/Memory.h"

// glibc's allocator itself: a sanitizer build replaces malloc, not these.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void __libc_free(void* block);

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
