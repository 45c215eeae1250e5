#pragma once
// How the process's allocator behaves.

namespace corvane::platform {

// glibc gives threads their own allocator arenas (up to eight per core), and
// each arena keeps the peak of what its threads ever held; with a pool of
// request threads that peak is paid once per thread. Two arenas hold the
// server's peak once or twice, and large blocks are mapped on their own, so
// a large body freed is given back at once. Elsewhere nothing to do.
void limitAllocatorArenas();

// Gives the pages of freed heap memory back to the system. glibc returns
// only the top of a heap by itself; a large block freed below live ones
// stays resident until this is asked. Costs a walk of the free lists, so
// only after a large block went.
void returnFreedMemory();

}  // namespace corvane::platform
