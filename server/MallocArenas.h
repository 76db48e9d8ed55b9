// The malloc settings orvane-server runs with, applied by its main and by the load bench before
// either starts a thread, so the bench measures the allocator the server ships with.
#pragma once

namespace Orvane::Server {

// The number of glibc malloc arenas the server's threads share; see MallocArenas.cpp.
inline constexpr int kServerMallocArenas = 16;

// Caps glibc at kServerMallocArenas arenas, unless GLIBC_TUNABLES already names
// glibc.malloc.arena_max (an operator's choice, and how other counts are tried without a
// rebuild). Call before the first thread starts: arenas handed out earlier stay.
void ApplyServerMallocSettings();

}  // namespace Orvane::Server
