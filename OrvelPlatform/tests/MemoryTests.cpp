#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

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
  __libc_mallopt(M_TOP_PAD, 128 * 1024);
  __libc_mallopt(M_TRIM_THRESHOLD, 128 * 1024);
}

// A block of some hundred kilobytes freed at the heap's top stays the heap's: the next one
// takes its room again, with no call that grows or cuts the heap (each waits for the
// process's map lock, behind every other thread that maps, unmaps or faults pages in).
TEST(Memory, ConfiguredAllocatorNeitherCutsNorGrowsTheHeapForABlockFreedAndTakenAgain) {
  memory::configureAllocator();
  void* block = __libc_malloc(512 * 1024);
  ASSERT_NE(block, nullptr);
  void* top = sbrk(0);
  __libc_free(block);
  EXPECT_EQ(sbrk(0), top) << "the free gave the heap's top back";
  block = __libc_malloc(512 * 1024);
  EXPECT_EQ(sbrk(0), top) << "the heap grew for a block it had room for";
  __libc_free(block);
  __libc_mallopt(M_MXFAST, static_cast<int>(64 * sizeof(std::size_t) / 4));
  __libc_mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  __libc_mallopt(M_TOP_PAD, 128 * 1024);
  __libc_mallopt(M_TRIM_THRESHOLD, 128 * 1024);
}

// A fresh mapping's pages are resident after prefault, though nothing wrote to most of them,
// and what was written to one before is kept.
TEST(Memory, PrefaultMapsAFreshBlocksPagesAndKeepsWhatIsWritten) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t pages = 64;
  void* block = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  auto resident = [&] {
    std::vector<unsigned char> in(pages);
    EXPECT_EQ(mincore(block, pages * page, in.data()), 0);
    std::size_t count = 0;
    for (auto flag : in) count += flag & 1u;
    return count;
  };
  EXPECT_EQ(resident(), 0u);
  static_cast<char*>(block)[3 * page + 5] = 'x';
  const std::size_t refused = memory::refusedPrefaults();
  memory::prefault(block, pages * page);
  EXPECT_EQ(resident(), pages);
  EXPECT_EQ(memory::refusedPrefaults(), refused);
  EXPECT_EQ(static_cast<char*>(block)[3 * page + 5], 'x');
  EXPECT_EQ(static_cast<char*>(block)[40 * page], 0);
  munmap(block, pages * page);
}

// A prefault the system refuses (here: pages that may not be written) maps nothing and is
// counted, so that a check of which pages are in memory knows not to expect them.
TEST(Memory, APrefaultTheSystemRefusesIsCounted) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* block = mmap(nullptr, 8 * page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  const std::size_t refused = memory::refusedPrefaults();
  memory::prefault(block, 8 * page);
#if defined(MADV_POPULATE_WRITE)
  EXPECT_EQ(memory::refusedPrefaults(), refused + 1);
#endif
  munmap(block, 8 * page);
}

// Only the whole pages inside the range go: the page the range starts in keeps what was
// written to it, the others read as zeros and take writes again.
TEST(Memory, HandBackPagesDropsTheWholePagesInsideTheRange) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t pages = 16;
  auto* block = static_cast<char*>(mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(block, MAP_FAILED);
  for (std::size_t p = 0; p < pages; ++p) block[p * page] = block[p * page + 100] = 'x';
  auto resident = [&](std::size_t p) {
    unsigned char in = 0;
    EXPECT_EQ(mincore(block + p * page, page, &in), 0);
    return (in & 1u) != 0;
  };

  memory::handBackPages(block + 100, pages * page - 100);
  EXPECT_TRUE(resident(0));
  EXPECT_EQ(block[100], 'x');
  for (std::size_t p = 1; p < pages; ++p) {
    EXPECT_FALSE(resident(p)) << "page " << p;
    EXPECT_EQ(block[p * page + 100], 0) << "page " << p;
  }
  block[5 * page] = 'y';
  EXPECT_EQ(block[5 * page], 'y');
  munmap(block, pages * page);
}
