#include "platform/memory.h"

namespace corvane::platform {

// The Windows heap is shared by all threads already.
void limitAllocatorArenas() {}

// The Windows heap decommits large freed blocks by itself.
void returnFreedMemory() {}

}  // namespace corvane::platform
