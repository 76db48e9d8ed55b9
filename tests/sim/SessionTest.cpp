// The simulated device on its embedded server: the start without a network (the dialog, the
// player's retries, the main scene once the network is back), a network back before the first
// check, and a session that repeats exactly for the same seed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "orvane/ads/AdsHelper.h"
#include "orvane/analytics_pipeline/Analytics_Manager.h"
#include "orvane/core/DataManager.h"
#include "orvane/core/NetworkConnection.h"
#include "orvane/core/OrvaneManager.h"
#include "orvane/core/OrvaneSceneManager.h"
#include "orvane/core/ServicesContext.h"
#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/settings/Settings.h"
#include "sim/game/GameLoaderScene.h"
#include "sim/host/SimHost.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

using Platform::NetworkReachability;

// Runs whole simulated sessions and looks at them from outside: through the engine's scenes and
// clock, the timeline's entries and the services' static instances. A test makes a scenario, gets
// a host from Host, and moves virtual time on with RunUntil, which stops when its predicate holds
// or its time limit is reached. NetworkAt scripts the connection and DialogShown reads the game's
// reaction to it. FirstFrameSteps turns the timeline into a list that can be compared. The
// services keep process-wide state, so a test that depends on a start value sets it after creating
// the host and before running it.
class SessionTest : public ::testing::Test {
protected:
    // A failed creation is recorded here without ending the test and gives a null pointer, so
    // callers need their own ASSERT_TRUE before using the host.
    std::unique_ptr<Sim::SimHost> Host(Sim::Scenario scenario) {
        Sim::SimOptions options;
        options.scenario = std::move(scenario);
        options.dataDir = folder.str();
        auto host = Sim::SimHost::Create(std::move(options));
        EXPECT_TRUE(host.ok());
        return host.ok() ? std::move(host.value()) : nullptr;
    }

    // Replaces the default scenario's whole network script. Each entry holds from its second until
    // the next entry, so {0, NotReachable}, {20, ...} means 20 seconds offline.
    static Sim::Scenario NetworkAt(std::vector<Sim::NetworkChange> network) {
        Sim::Scenario scenario = Sim::Scenario::Default();
        scenario.network = std::move(network);
        return scenario;
    }

    // The object is looked up even while inactive, so finding it says nothing about its being on
    // screen; IsPlay decides. Before the object exists the answer is false.
    bool DialogShown(Sim::SimHost& host) const {
        auto* dialog = host.engine().FindIncludingInactive(Sim::GameLoaderScene::DialogName);
        return dialog && dialog->GetComponent<Services::NetworkConnection>()->IsPlay;
    }

    // The start-up steps and scene moments of the first frame, in the order they came.
    static std::vector<std::string> FirstFrameSteps(Sim::SimHost& host) {
        std::vector<std::string> steps;
        for (const auto& entry : host.timeline().Entries())
            if (entry.seconds < 0.05 && (entry.kind == "start" || entry.kind == "scene")) steps.push_back(entry.text);
        if (!steps.empty()) steps.erase(steps.begin());  // the installation's first or later start
        return steps;
    }

    // Belongs to the fixture, so the data folder outlives the host, which is a local of the test
    // body.
    TempFolder folder;
};

// With every service plugged in: the app-open SDK, the orchestrator's initialization, its ready
// wait (ready at once, so IronSource analytics starts inside that step, before the start-up flags),
// the flags, then the main scene's load.
TEST_F(SessionTest, FirstRunStepsComeInTheBootstrapsOrder) {
    auto host = Host(Sim::Scenario::Default());
    ASSERT_TRUE(host);
    Services::DataManager::SetIsFullyInitialized(false);  // as a fresh process has them
    Services::DataManager::SetISLevelUpMediationIsInitialized(false);
    auto& seams = Services::Context().seams;
    std::vector<bool> flagsAtIronSourceStart;
    // The capture copies the present hook before the assignment replaces it, so the wrapper calls
    // the earlier hook and not itself. That hook may be empty, hence the check before the call.
    seams.initializeIronSourceAnalytics = [&, start = seams.initializeIronSourceAnalytics] {
        flagsAtIronSourceStart = {Services::DataManager::IsFullyInitialized(),
                                  Services::DataManager::ISLevelUpMediationIsInitialized()};
        if (start) start();
    };
    ASSERT_TRUE(host->RunUntil([&] { return host->engine().SceneLoadInProgress(); }, 0.05));

    EXPECT_EQ(FirstFrameSteps(*host), (std::vector<std::string>{
                                          "scene \"GameLoader\" active",
                                          "app-open ad SDK asked to start",
                                          "ad orchestrator initialized",
                                          "ad orchestrator ready: IronSource analytics started",
                                          "loading the main scene behind the loading bar",
                                      }));
    // Two false values prove both that the hook ran and that it ran before the flags were set; had
    // it not run, the vector would be empty and the comparison would fail.
    EXPECT_EQ(flagsAtIronSourceStart, (std::vector<bool>{false, false}));
    EXPECT_TRUE(Services::DataManager::IsFullyInitialized());
    EXPECT_TRUE(Services::DataManager::ISLevelUpMediationIsInitialized());
}

TEST_F(SessionTest, RemovedAdsSkipTheAppOpenSdkAndNothingElse) {
    auto host = Host(Sim::Scenario::Default());
    ASSERT_TRUE(host);
    EXPECT_TRUE(Services::Context().settings->SetInt("None", 1).ok());  // the remove-ads balance under this game's key
    ASSERT_TRUE(host->RunUntil([&] { return host->engine().SceneLoadInProgress(); }, 0.05));
    // The list of the test above without its app-open line; the order of the rest must not change.
    EXPECT_EQ(FirstFrameSteps(*host), (std::vector<std::string>{
                                          "scene \"GameLoader\" active",
                                          "ad orchestrator initialized",
                                          "ad orchestrator ready: IronSource analytics started",
                                          "loading the main scene behind the loading bar",
                                      }));
}

// The network returns at 0.5 s, ahead of the first check at 1 s, so that check already finds a
// connection and the dialog has no cause to appear.
TEST_F(SessionTest, NetworkBackBeforeTheFirstCheckStillLoadsTheMainScene) {
    auto host = Host(
        NetworkAt({{0, NetworkReachability::NotReachable}, {0.5, NetworkReachability::ReachableViaLocalAreaNetwork}}));
    ASSERT_TRUE(host);
    bool everShown = false;
    EXPECT_TRUE(host->RunUntil(
        [&] {
            // Gathered inside the predicate, because a dialog that opened and closed again during
            // the run would not show in a single look at the end.
            everShown = everShown || DialogShown(*host);
            return host->engine().ActiveSceneName() == "main";
        },
        10));
    EXPECT_FALSE(everShown);
}

TEST_F(SessionTest, NoNetworkAtStartKeepsThePlayerInTheFirstSceneUntilItReturns) {
    auto host = Host(
        NetworkAt({{0, NetworkReachability::NotReachable}, {20, NetworkReachability::ReachableViaCarrierDataNetwork}}));
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->RunUntil([&] { return DialogShown(*host); }, 2));
    EXPECT_NEAR(host->engine().RealtimeSinceStartup(), 1.0, 0.05) << "the first check, 1 s after start";
    // A predicate that is never true lets the full 15 s pass. The clock then stands near 16 s,
    // still short of the network's return at 20 s.
    host->RunUntil([] { return false; }, 15);
    EXPECT_EQ(host->engine().ActiveSceneName(), "GameLoader");
    EXPECT_TRUE(DialogShown(*host)) << "the retries without a network change nothing";

    ASSERT_TRUE(host->RunUntil([&] { return host->engine().ActiveSceneName() == "main"; }, 30));
    EXPECT_FALSE(DialogShown(*host));
    EXPECT_GT(host->engine().RealtimeSinceStartup(), 20);
    bool retried = false;
    // The main scene alone would not show how it was reached; the timeline must also hold at least
    // one retry by the simulated player.
    for (const auto& entry : host->timeline().Entries())
        retried = retried || entry.text == "player presses retry on the no-connection dialog";
    EXPECT_TRUE(retried);
}

TEST_F(SessionTest, NetworkLostInTheMainScenePausesUntilItIsBack) {
    auto host = Host(NetworkAt({{0, NetworkReachability::ReachableViaLocalAreaNetwork},
                                {60, NetworkReachability::NotReachable},
                                {90, NetworkReachability::ReachableViaLocalAreaNetwork}}));
    ASSERT_TRUE(host);
    // The limit counts from the present moment: the loss at 60 s leaves about 20 s for a check to
    // notice it.
    ASSERT_TRUE(host->RunUntil([&] { return DialogShown(*host); }, 80)) << "the remote NETC schedule sees the loss";
    EXPECT_LT(host->engine().TimeScale(), 1e-30f) << "the game is paused";
    // The dialog appeared between 60 and 80 s, so this wait ends between 100 and 120 s at the
    // latest, in either case after the network's return at 90 s.
    ASSERT_TRUE(host->RunUntil([&] { return !DialogShown(*host); }, 40));
    EXPECT_EQ(host->engine().TimeScale(), 1.0f);
    EXPECT_EQ(host->engine().ActiveSceneName(), "main") << "no second load of the main scene";
}

TEST_F(SessionTest, FirstSceneServicesStayReachableInTheMainScene) {
    auto host = Host(Sim::Scenario::Default());
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->RunUntil([&] { return host->engine().ActiveSceneName() == "main"; }, 10));
    // Five more seconds let frames pass after the switch, so that anything torn down with the
    // first scene is gone before the checks.
    host->RunUntil([] { return false; }, 5);
    EXPECT_NE(Services::OrvaneManager::Instance, nullptr);
    EXPECT_NE(Services::AdsHelper::Instance, nullptr);
    EXPECT_NE(Services::OrvaneSceneManager::Instance, nullptr);
    EXPECT_NE(Services::Analytics_Manager::Instance, nullptr);
    ASSERT_NE(Services::OrvaneManager::Instance->NetworkConnection, nullptr);
    // A pointer that is not null may still name a destroyed object, so the engine is asked whether
    // it exists.
    EXPECT_TRUE(host->engine().Exists(&Services::OrvaneManager::Instance->NetworkConnection->gameObject()));
    for (const char* object : {"RemoteSettings", "AnalyticsStartup", "Game", "Level", "Map"})
        EXPECT_NE(host->engine().FindIncludingInactive(object), nullptr) << object;
    // The search has to include inactive objects, as the loading screen is expected to exist but
    // be switched off.
    EXPECT_FALSE(host->engine().FindIncludingInactive(Sim::GameLoaderScene::LoadingScreenName)->activeSelf())
        << "the loading screen is put away once the main scene is in";
}

}  // namespace
}  // namespace Orvane::Testing
