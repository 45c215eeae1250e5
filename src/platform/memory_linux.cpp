#include <malloc.h>

#include "platform/memory.h"

namespace corvane::platform {

// Fixed thresholds also stop glibc's own tuning, which raises them to the
// largest block freed so far: once a large reply body was freed, every later
// one came from an arena and its pages stayed with the process after it went.
// Blocks from 256 KiB up are mapped on their own and given back when freed.
void limitAllocatorArenas() {
    ::mallopt(M_ARENA_MAX, 2);
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
}

void returnFreedMemory() { ::malloc_trim(0); }

}  // namespace corvane::platform
