// The allocator settings the server program starts itself with: the thread cache's limits join
// whatever GLIBC_TUNABLES held, an operator's own limits are kept, and the running server has them.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "UploadFixture.h"
#include "server/MallocArenas.h"

namespace Orvane::Testing {
namespace {

TEST(ServerMallocSettingsTest, TheThreadCacheLimitsJoinTheTunablesGiven) {
    const struct {
        const char* given;
        std::optional<std::string> wanted;
    } cases[] = {
        {"", "glibc.malloc.tcache_max=512:glibc.malloc.tcache_count=3"},
        {"glibc.malloc.arena_max=4",
         "glibc.malloc.arena_max=4:glibc.malloc.tcache_max=512:glibc.malloc.tcache_count=3"},
        {"glibc.malloc.tcache_count=7", "glibc.malloc.tcache_count=7:glibc.malloc.tcache_max=512"},
        {"glibc.malloc.tcache_max=100", "glibc.malloc.tcache_max=100:glibc.malloc.tcache_count=3"},
        {"glibc.malloc.tcache_count=0:glibc.malloc.arena_max=2:glibc.malloc.tcache_max=0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(Server::TunablesWithServerThreadCache(c.given), c.wanted);
    }
}

// The environment block the server process was started with. glibc parses GLIBC_TUNABLES in
// place as a program starts, leaving a NUL after each setting, so the settings are looked for
// one by one.
std::string EnvironmentBlockOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Holds(const std::string& block, const std::string& setting) { return block.find(setting) != std::string::npos; }

TEST_F(ServerTest, TheServerRunsWithTheThreadCacheLimits) {
    unsetenv("GLIBC_TUNABLES");
    StartServer();
    const std::string block = EnvironmentBlockOf(server->pid());
    EXPECT_TRUE(Holds(block, "GLIBC_TUNABLES=glibc.malloc.tcache_max=512")) << block;
    EXPECT_TRUE(Holds(block, "glibc.malloc.tcache_count=3")) << block;
    EXPECT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(1), 1, 3)))->status, 200);
    EXPECT_EQ(StopServer(SIGTERM), 0);
    EXPECT_EQ(server->Log().find("cannot start again"), std::string::npos) << server->Log();
}

TEST_F(ServerTest, AnOperatorsThreadCacheLimitsAreKept) {
    setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_max=100:glibc.malloc.arena_max=2:glibc.malloc.tcache_count=1", 1);
    StartServer();
    const std::string block = EnvironmentBlockOf(server->pid());
    for (const char* kept :
         {"GLIBC_TUNABLES=glibc.malloc.tcache_max=100", "glibc.malloc.arena_max=2", "glibc.malloc.tcache_count=1"}) {
        EXPECT_TRUE(Holds(block, kept)) << kept;
    }
    for (const char* added : {"tcache_max=512", "tcache_count=3"}) EXPECT_FALSE(Holds(block, added)) << added;
    EXPECT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(1), 1, 3)))->status, 200);
    EXPECT_EQ(StopServer(SIGTERM), 0);
}

}  // namespace
}  // namespace Orvane::Testing
