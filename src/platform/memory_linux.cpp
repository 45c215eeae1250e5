/*
 * Keeps glibc's malloc to one shared arena and hands freed pages back.
 */
#include <malloc.h>

#include "platform/memory.h"

namespace corvane::platform {

void limitAllocatorArenas() { ::mallopt(M_ARENA_MAX, 1); }

void returnFreedMemory() { ::malloc_trim(0); }

}  // namespace corvane::platform
