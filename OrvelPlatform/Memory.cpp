#include "OrvelPlatform/Memory.h"

// <malloc.h> first: on glibc it is what defines __GLIBC__, so testing for glibc before any
// C library header is included would always fail and leave these no-ops.
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace orvel::memory {

void mapLargeBlocksDirectly() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(directlyMappedSize));
#endif
}

void mergeFreedBlocks() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace orvel::memory
