// The C runtime's allocator on Windows has no settings for freed memory.
#include "process/freed_memory.h"

namespace decmach {

void keepFreedMemoryForReuse() {}

}  // namespace decmach
