// The malloc settings orvane-server runs with, applied by its main and by the load bench before
// either starts a thread, so the bench measures the allocator the server ships with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orvane/platform/common/Result.h"

namespace Orvane::Server {

// The number of glibc malloc arenas the server's threads share; see MallocArenas.cpp.
inline constexpr int kServerMallocArenas = 16;
// Each thread's own cache of freed blocks (glibc's tcache): blocks of up to this many bytes
// (glibc's default: 1032), this many of each size (glibc's default: 7); see MallocArenas.cpp.
inline constexpr int kServerThreadCacheMaxBytes = 512;
inline constexpr int kServerThreadCacheCount = 3;

// GLIBC_TUNABLES as the server wants it, given its value now (empty when unset): the thread
// cache's two limits added, each unless the text names it already (an operator's choice, kept
// as it is); nothing when there is nothing to add.
std::optional<std::string> TunablesWithServerThreadCache(std::string_view current);

// Caps glibc at kServerMallocArenas arenas, unless GLIBC_TUNABLES already names
// glibc.malloc.arena_max (an operator's choice, and how other counts are tried without a
// rebuild). glibc reads the thread cache's limits only from GLIBC_TUNABLES as a program starts,
// so when the variable lacks it the program is started again in place (same process, same
// arguments) with it added; this returns only when that was not needed, or failed (then the
// error says why and the program runs with glibc's default cache). Call first in main, before
// any thread starts: arenas handed out earlier stay.
Platform::Status ApplyServerMallocSettings(char** argv);

}  // namespace Orvane::Server
