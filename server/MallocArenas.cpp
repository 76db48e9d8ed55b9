#include "server/MallocArenas.h"

#include <malloc.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace Orvane::Server {
namespace {

bool NamesTunable(std::string_view tunables, std::string_view name) {
    return tunables.find(name) != std::string_view::npos;
}

}  // namespace

// glibc gives threads arenas of their own, up to eight per core, and each keeps the peak of the
// requests its threads handled: uncapped, 64 clients paging one player's 256,000 rows left the
// server at 414 MiB. Every cap is paid in threads waiting on the arenas' locks, though: with 2
// arenas the load bench ingested at a third of the uncapped rate. 16 arenas kept about 95 % of
// the rate, the same paging peaked at 143-152 MiB (2 arenas: 83-88 MiB).
//
// Each thread also keeps freed blocks for itself (glibc's tcache): by default up to seven of
// every size up to 1032 bytes, about 240 KiB when full, and the server has some 280 threads
// (256 request handlers). Requests of every size fill those caches slowly, one size and one
// thread at a time: the 10-minute hostile soak climbed from 48 to 80 MiB and was still
// climbing, while with the caches off it stayed at 42-44 MiB after its first two minutes.
// Three blocks of each size up to 512 bytes, where most of an upload's are, bound the caches
// at about 27 KiB a thread and keep the ingest rate (blocks up to 256 bytes cost about a
// tenth of it). The figures side by side are in server/README.md, section "Load".
std::optional<std::string> TunablesWithServerThreadCache(std::string_view current) {
    std::string tunables(current);
    bool added = false;
    for (const auto& [name, value] : {std::pair{"glibc.malloc.tcache_max=", kServerThreadCacheMaxBytes},
                                      std::pair{"glibc.malloc.tcache_count=", kServerThreadCacheCount}}) {
        if (NamesTunable(current, name)) continue;
        if (!tunables.empty()) tunables += ':';
        tunables += name + std::to_string(value);
        added = true;
    }
    if (!added) return std::nullopt;
    return tunables;
}

Platform::Status ApplyServerMallocSettings(char** argv) {
    const char* set = std::getenv("GLIBC_TUNABLES");
    const std::optional<std::string> before = set ? std::optional<std::string>(set) : std::nullopt;
    const std::string tunables = before.value_or("");
    if (!NamesTunable(tunables, "glibc.malloc.arena_max=")) mallopt(M_ARENA_MAX, kServerMallocArenas);
    // A set-user-id start drops GLIBC_TUNABLES: starting again would never end.
    if (getauxval(AT_SECURE) != 0) return Platform::Ok();
    auto wanted = TunablesWithServerThreadCache(tunables);
    if (!wanted) return Platform::Ok();
    if (setenv("GLIBC_TUNABLES", wanted->c_str(), 1) != 0) {
        return Platform::MakeError(std::string("cannot set GLIBC_TUNABLES: ") + std::strerror(errno));
    }
    execv("/proc/self/exe", argv);
    const std::string why = std::strerror(errno);
    if (before) {
        setenv("GLIBC_TUNABLES", before->c_str(), 1);
    } else {
        unsetenv("GLIBC_TUNABLES");
    }
    return Platform::MakeError("cannot start again with " + *wanted + " (" + why +
                               "); running with glibc's default thread cache");
}

}  // namespace Orvane::Server
