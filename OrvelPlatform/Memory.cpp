#include "OrvelPlatform/Memory.h"

// <malloc.h> first: on glibc it is what defines __GLIBC__, so testing for glibc before any
// C library header is included would always fail and leave these no-ops.
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#if defined(__GLIBC__)
// glibc's own entry, which mallopt is an alias of: a sanitizer build puts a no-op in
// mallopt's place, and its tests check these settings on glibc's allocator.
extern "C" int __libc_mallopt(int option, int value);
#endif

namespace orvel::memory {

void configureAllocator() {
#if defined(__GLIBC__)
  __libc_mallopt(M_MMAP_THRESHOLD, static_cast<int>(directlyMappedSize));
  __libc_mallopt(M_MXFAST, 0);  // no fast lists of small blocks kept unmerged
#endif
}

void mergeFreedBlocks() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace orvel::memory
