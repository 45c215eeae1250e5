#pragma once
// How the process's allocator behaves.

namespace corvane::platform {

// glibc gives threads their own allocator arenas (up to eight per core), and
// each arena keeps the peak of what its threads ever held; with a pool of
// request threads that peak is paid once per thread. One arena holds the
// server's peak once, and returnFreedMemory reaches all of it: glibc gives
// back the free top of its main arena, never that of the others. The
// threads' own caches keep small blocks off its lock. Elsewhere nothing to do.
void limitAllocatorArenas();

// Gives the pages of freed heap memory back to the system. glibc returns
// only the top of a heap by itself; a large block freed below live ones
// stays resident until this is asked. Costs a walk of the free lists, so
// only after a large block went.
void returnFreedMemory();

}  // namespace corvane::platform
