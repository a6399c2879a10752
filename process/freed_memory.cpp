/*
 * Fixes two malloc thresholds through mallopt, which also stops glibc adjusting them itself.
 */
#include "process/freed_memory.h"

#include <malloc.h>

namespace decmach {

void keepFreedMemoryForReuse() {
#ifdef M_TRIM_THRESHOLD
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
#ifdef M_MMAP_THRESHOLD
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

}  // namespace decmach
