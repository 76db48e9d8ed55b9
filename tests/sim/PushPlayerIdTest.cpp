// The push player id of a simulated installation: the service's GUID form, one id per seed and
// installation number, and no two installations of a large population sharing one.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "sim/host/PushPlayerId.h"

namespace Orvane::Sim {
namespace {

TEST(PushPlayerIdTest, EachInstallationOfEachSeedHasItsOwnId) {
    const std::regex guid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    std::set<std::string> ids;
    for (std::uint64_t seed : {0ull, 1ull, 2ull, 0xffffffffffffffffull})
        for (std::uint64_t installation = 1; installation <= 5000; ++installation) {
            const std::string id = PushPlayerIdOf(seed, installation);
            ASSERT_TRUE(std::regex_match(id, guid)) << id;
            EXPECT_TRUE(ids.insert(id).second) << "seed " << seed << ", installation " << installation;
        }
    EXPECT_EQ(PushPlayerIdOf(7, 42), PushPlayerIdOf(7, 42));
}

}  // namespace
}  // namespace Orvane::Sim
