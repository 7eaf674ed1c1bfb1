#include "OrvelPlatform/Memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvel::memory {

void mergeFreedBlocks() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace orvel::memory
