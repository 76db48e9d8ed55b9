#include "server/MallocArenas.h"

#include <malloc.h>

#include <cstdlib>
#include <string_view>

namespace Orvane::Server {

// glibc gives threads arenas of their own, up to eight per core, and each keeps the peak of the
// requests its thread handled: with hundreds of request threads that is hundreds of MB that
// never comes back (368 MiB after paging 256,000 rows, against 34 MiB with two arenas).
void ApplyServerMallocSettings() {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::string_view(tunables).find("glibc.malloc.arena_max=") != std::string_view::npos) return;
    mallopt(M_ARENA_MAX, kServerMallocArenas);
}

}  // namespace Orvane::Server
