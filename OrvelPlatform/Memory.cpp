#include "OrvelPlatform/Memory.h"

// <malloc.h> first: on glibc it is what defines __GLIBC__, so testing for glibc before any
// C library header is included would always fail and leave these no-ops.
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <utility>

#if defined(__GLIBC__)
// glibc's own entry, which mallopt is an alias of: a sanitizer build puts a no-op in
// mallopt's place, and its tests check these settings on glibc's allocator.
extern "C" int __libc_mallopt(int option, int value);
#endif

namespace orvel::memory {

namespace {
// Room the main heap grows by beyond what an allocation needs, and keeps at its top when
// freed blocks are handed back (see configureAllocator).
constexpr std::size_t kHeapTopPad = std::size_t{8} << 20;
// Free room at the heap's top past which a free hands it back at once.
constexpr std::size_t kHeapTrimThreshold = std::size_t{32} << 20;
}  // namespace

void configureAllocator() {
#if defined(__GLIBC__)
  __libc_mallopt(M_MMAP_THRESHOLD, static_cast<int>(directlyMappedSize));
  __libc_mallopt(M_MXFAST, 0);  // no fast lists of small blocks kept unmerged
  __libc_mallopt(M_TOP_PAD, static_cast<int>(kHeapTopPad));
  __libc_mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapTrimThreshold));
#endif
}

void mergeFreedBlocks() {
#if defined(__GLIBC__)
  malloc_trim(kHeapTopPad);
#endif
}

void handBackFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

namespace {
// The whole pages inside [from, from + bytes), as a start and a length (0 for none).
std::pair<std::uintptr_t, std::size_t> wholePages(void* from, std::size_t bytes) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = (reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(from) + bytes) / page * page;
  return {start, end > start ? end - start : 0};
}

// Advises the system of the whole pages inside [from, from + bytes); false when it refused.
bool adviseWholePages(void* from, std::size_t bytes, int advice) {
  const auto [start, length] = wholePages(from, bytes);
  if (length == 0) return true;
  int result;
  do {
    result = madvise(reinterpret_cast<void*>(start), length, advice);
  } while (result != 0 && (errno == EINTR || errno == EAGAIN));  // a transient refusal
  return result == 0;
}

std::atomic<std::size_t> refused{0};
}  // namespace

// Older kernel headers have no MADV_POPULATE_WRITE: pages are then mapped as they are written.
void prefault([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
  if (!adviseWholePages(block, bytes, MADV_POPULATE_WRITE)) refused.fetch_add(1, std::memory_order_relaxed);
#endif
}

std::size_t refusedPrefaults() { return refused.load(std::memory_order_relaxed); }

void handBackPages(void* from, std::size_t bytes) { adviseWholePages(from, bytes, MADV_DONTNEED); }

}  // namespace orvel::memory
