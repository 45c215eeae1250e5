#include <malloc.h>

#include "platform/memory.h"

namespace corvane::platform {

void limitAllocatorArenas() { ::mallopt(M_ARENA_MAX, 2); }

}  // namespace corvane::platform
