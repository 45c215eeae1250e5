#include "platform/memory.h"

namespace corvane::platform {

// The Windows heap is shared by all threads already.
void limitAllocatorArenas() {}

}  // namespace corvane::platform
