// The network coming and going while the first scene starts: at every rhythm the main scene is
// loaded once, the no-connection dialog ends hidden with the game running at full speed, and the
// snapshots the device wrote reach the server once each.
#include "faults/SessionFaultsFixture.h"
#include "orvane/core/NetworkConnection.h"
#include "orvane/core/OrvaneSceneManager.h"
#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/engine/GameObject.h"
#include "sim/game/GameLoaderScene.h"

namespace Orvane::Testing {
namespace {

using Platform::NetworkReachability;

struct Flapping {
    const char* name;
    double periodSeconds;  // time between two changes
    bool startsReachable;
};

void PrintTo(const Flapping& c, std::ostream* out) { *out << c.name; }

class NetworkFaultsTest : public SessionFaultsFixture, public ::testing::WithParamInterface<Flapping> {};

TEST_P(NetworkFaultsTest, FlappingDuringTheStartLoadsTheMainSceneOnceAndPlaysOn) {
    constexpr double kFlappingSeconds = 60;
    Sim::Scenario scenario = BusyScenario(8);
    bool reachable = GetParam().startsReachable;
    for (double at = 0; at < kFlappingSeconds; at += GetParam().periodSeconds) {
        scenario.network.push_back(
            {at, reachable ? NetworkReachability::ReachableViaLocalAreaNetwork : NetworkReachability::NotReachable});
        reachable = !reachable;
    }
    scenario.network.push_back({kFlappingSeconds, NetworkReachability::ReachableViaCarrierDataNetwork});
    auto host = Host(scenario, server.BaseUrl());
    ASSERT_TRUE(host);
    host->Run();

    const auto summary = host->Summary();
    EXPECT_EQ(summary.activeScene, "main");
    EXPECT_EQ(summary.sceneLoads, 2) << "the first scene, then the main scene once";
    auto* dialog = host->engine().FindIncludingInactive(Sim::GameLoaderScene::DialogName);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->GetComponent<Services::NetworkConnection>()->IsPlay);
    ASSERT_NE(Services::OrvaneSceneManager::Instance, nullptr);
    EXPECT_FALSE(Services::OrvaneSceneManager::Instance->isPaused());
    EXPECT_EQ(host->engine().TimeScale(), 1.0f);
    EXPECT_GE(summary.levelsFinished, 8) << "the player got stuck";
    // A control file lost to a gap switches the pipeline off for the session, by design; what
    // was written must still be whole.
    ExpectEverySnapshotStoredOnce(false);
}

INSTANTIATE_TEST_SUITE_P(Rhythms, NetworkFaultsTest,
                         ::testing::Values(Flapping{"EveryFrameOrSo", 0.02, false}, Flapping{"Fast", 0.3, false},
                                           Flapping{"AroundTheFirstCheck", 1.0, true},
                                           Flapping{"DuringTheLoadingBar", 1.7, true},
                                           Flapping{"AroundEachCheck", 10.0, false},
                                           Flapping{"SlowOffset", 13.3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Orvane::Testing
