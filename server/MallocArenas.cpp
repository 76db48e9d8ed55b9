#include "server/MallocArenas.h"

#include <malloc.h>

#include <cstdlib>
#include <string_view>

namespace Orvane::Server {

// glibc gives threads arenas of their own, up to eight per core, and each keeps the peak of the
// requests its threads handled: uncapped, 64 clients paging one player's 256,000 rows left the
// server at 414 MiB. Every cap is paid in threads waiting on the arenas' locks, though: with 2
// arenas the load bench ingested at a third of the uncapped rate. 16 arenas kept about 95 % of
// the rate, the same paging peaked at 143-152 MiB (2 arenas: 83-88 MiB) and the 10-minute hostile
// soak stayed under 80 MiB (77.0 at most, still climbing slowly at its end). The figures side by
// side are in server/README.md, section "Load".
void ApplyServerMallocSettings() {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::string_view(tunables).find("glibc.malloc.arena_max=") != std::string_view::npos) return;
    mallopt(M_ARENA_MAX, kServerMallocArenas);
}

}  // namespace Orvane::Server
