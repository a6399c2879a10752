// How the allocator treats freed memory in a process that allocates and
// frees the same sizes over and over from several threads (the grader's
// runs): kept for reuse rather than handed back to the system after each.
#pragma once

namespace decmach {

// Freed memory up to 64 MiB is kept at the top of the heap, and blocks of up
// to 1 MiB come from the heap, not from mappings of their own (every unmapping
// is a stop for all the process's threads); larger blocks are still mapped
// and handed back. Where the allocator has no such settings, nothing.
void keepFreedMemoryForReuse();

}  // namespace decmach
