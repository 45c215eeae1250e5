#pragma once
// How the process's allocator behaves.

namespace corvane::platform {

// glibc gives threads their own allocator arenas (up to eight per core), and
// each arena keeps the peak of what its threads ever held; with a pool of
// request threads that peak is paid once per thread. Two arenas hold the
// server's peak once or twice. Elsewhere nothing to do.
void limitAllocatorArenas();

}  // namespace corvane::platform
