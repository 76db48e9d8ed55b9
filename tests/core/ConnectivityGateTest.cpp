#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/BootstrapScene.h"

namespace Orvane::Services {
namespace {

class ConnectivityGateTest : public Testing::BootstrapScene {
protected:
    // Runs frame by frame, noting each time the dialog appears or goes away.
    void Run(double seconds) {
        const int frames = static_cast<int>(seconds * 60 + 0.5);
        for (int i = 0; i < frames; ++i) {
            Frame();
            if (dialog->IsPlay != shownBefore) {
                dialogChanges.push_back(std::string(dialog->IsPlay ? "shown" : "hidden") + " in " +
                                        engine->ActiveSceneName());
                shownBefore = dialog->IsPlay;
            }
        }
    }

    std::vector<std::string> dialogChanges;
    bool shownBefore = false;
};

TEST_F(ConnectivityGateTest, NoNetworkAtStartWaitsBehindTheDialogUntilRetryFindsOne) {
    SetNetwork(false);
    StartFirstScene();
    Run(0.9);
    EXPECT_FALSE(dialog->IsPlay);
    Run(0.2);
    EXPECT_TRUE(dialog->IsPlay);
    EXPECT_TRUE(dialog->gameObject().activeSelf());
    EXPECT_TRUE(IsPaused());

    // Paused, the game-time schedule makes no progress: only the retry button moves on.
    SetNetwork(true);
    Run(30);
    EXPECT_TRUE(dialog->IsPlay);
    EXPECT_EQ(engine->ActiveSceneName(), "GameLoader");

    SetNetwork(false);
    retry->Click();
    Run(0.1);
    EXPECT_TRUE(dialog->IsPlay);
    EXPECT_TRUE(IsPaused());
    EXPECT_FALSE(engine->SceneLoadInProgress());

    engine->SetReachability(Platform::NetworkReachability::ReachableViaCarrierDataNetwork);
    retry->Click();
    EXPECT_FALSE(dialog->IsPlay);
    EXPECT_FALSE(dialog->gameObject().activeSelf());
    EXPECT_FALSE(IsPaused());
    EXPECT_EQ(engine->TimeScale(), 1.0f);
    EXPECT_TRUE(engine->SceneLoadInProgress());
    Run(4);
    EXPECT_TRUE(InMainScene());
    EXPECT_EQ(dialogChanges, (std::vector<std::string>{"shown in GameLoader", "hidden in GameLoader"}));
}

TEST_F(ConnectivityGateTest, TwoSchedulesShowAndHideTheDialogOnce) {
    waitForPlayer = false;  // game time keeps running, so both schedules keep checking
    SetNetwork(false);
    StartFirstScene();
    Run(0.5);
    boot->SetCanCheckConnection(true);  // a second schedule, as the remote "NETC" switch does
    Run(25);
    EXPECT_TRUE(dialog->IsPlay);
    SetNetwork(true);
    Run(15);
    EXPECT_TRUE(InMainScene());
    Run(30);
    EXPECT_EQ(dialogChanges, (std::vector<std::string>{"shown in GameLoader", "hidden in GameLoader"}));
}

TEST_F(ConnectivityGateTest, WithoutPausingTheScheduleClosesTheDialogByItself) {
    waitForPlayer = false;
    SetNetwork(false);
    StartFirstScene();
    Run(1.1);
    EXPECT_TRUE(dialog->IsPlay);
    EXPECT_FALSE(IsPaused());
    SetNetwork(true);
    Run(10);
    EXPECT_FALSE(dialog->IsPlay);
    EXPECT_TRUE(engine->SceneLoadInProgress() || InMainScene());
    Run(4);
    EXPECT_TRUE(InMainScene());
}

// A network back before the first check still leaves the first scene.
TEST_F(ConnectivityGateTest, NetworkBackBeforeTheFirstCheckStillLoadsTheMainScene) {
    SetNetwork(false);
    StartFirstScene();
    Run(0.5);
    SetNetwork(true);
    Run(1);
    EXPECT_TRUE(engine->SceneLoadInProgress());
    Run(4);
    EXPECT_TRUE(InMainScene());
    EXPECT_TRUE(dialogChanges.empty());
}

TEST_F(ConnectivityGateTest, NetworkLostInTheMainScenePausesUntilRetryAndLoadsNothing) {
    StartFirstScene();
    Run(4);
    ASSERT_TRUE(InMainScene());
    boot->SetCanCheckConnection(true);
    SetNetwork(false);
    Run(1.1);
    EXPECT_TRUE(dialog->IsPlay);
    EXPECT_TRUE(IsPaused());

    SetNetwork(true);
    Frame();  // the dialog's first run subscribes the retry button
    retry->Click();
    EXPECT_FALSE(dialog->IsPlay);
    EXPECT_FALSE(IsPaused());
    EXPECT_FALSE(engine->SceneLoadInProgress());
    EXPECT_TRUE(InMainScene());
}

TEST_F(ConnectivityGateTest, NoScheduleWithoutTheSwitchEvenWhenTheNetworkGoes) {
    StartFirstScene();
    Run(4);
    SetNetwork(false);
    Run(30);
    EXPECT_TRUE(dialogChanges.empty());
    EXPECT_FALSE(boot->CanCheckConnection());
}

TEST_F(ConnectivityGateTest, SwitchingTheCheckOffDoesNotStopIt) {
    StartFirstScene();
    Run(4);
    boot->SetCanCheckConnection(true);
    boot->SetCanCheckConnection(false);
    SetNetwork(false);
    Run(1.1);
    EXPECT_TRUE(dialog->IsPlay);
    EXPECT_FALSE(boot->CanCheckConnection());
}

TEST_F(ConnectivityGateTest, ChecksRunAtOneSecondThenEveryTenOfGameTime) {
    waitForPlayer = false;
    StartFirstScene();
    Run(4);
    engine->SetTimeScale(0.5f);
    boot->SetCanCheckConnection(true);  // first check after 1 s of game time = 2 s real
    SetNetwork(false);
    Run(1.9);
    EXPECT_FALSE(dialog->IsPlay);
    Run(0.2);
    EXPECT_TRUE(dialog->IsPlay);
    SetNetwork(true);
    Run(19.8);  // next check 10 s of game time later
    EXPECT_TRUE(dialog->IsPlay);
    Run(0.3);
    EXPECT_FALSE(dialog->IsPlay);
}

// Each start adds a schedule with its own phase; a later one neither replaces nor is merged
// into an earlier one. First schedule: checks at +1, +11, ...; second (5 s later): +6, +16, ...
TEST_F(ConnectivityGateTest, EveryStartAddsAScheduleAndNoneIsCancelled) {
    waitForPlayer = false;
    StartFirstScene();
    Run(4);
    ASSERT_TRUE(InMainScene());
    boot->SetCanCheckConnection(true);
    Run(5);
    boot->startCheckConnection();
    Run(0.5);
    SetNetwork(false);  // only the second schedule's check at +6 can see this before +11
    Run(1);
    EXPECT_TRUE(dialog->IsPlay);
    SetNetwork(true);  // only the first schedule's check at +11 can see this before +16
    Run(5);
    EXPECT_FALSE(dialog->IsPlay);
}

// The dialog is up before the pause is raised, and down before the resume is raised.
TEST_F(ConnectivityGateTest, DialogStateIsSetBeforeThePauseAndTheResume) {
    std::vector<std::string> seen;
    auto note = [&](const std::string& what) {
        seen.push_back(what + (dialog->IsPlay ? " shown" : " hidden") +
                       (dialog->gameObject().activeSelf() ? " active" : " inactive"));
    };
    OrvaneSceneManager::OnPaused.Subscribe([&] { note("paused"); });
    OrvaneSceneManager::OnResumed.Subscribe([&] { note("resumed"); });
    StartFirstScene();
    dialog->Show();
    dialog->Hide();
    EXPECT_EQ(seen, (std::vector<std::string>{"paused shown active", "resumed hidden inactive"}));
}

TEST_F(ConnectivityGateTest, ReachabilityValues) {
    StartFirstScene();
    const std::pair<Platform::NetworkReachability, int> cases[] = {
        {Platform::NetworkReachability::NotReachable, 0},
        {Platform::NetworkReachability::ReachableViaCarrierDataNetwork, 1},
        {Platform::NetworkReachability::ReachableViaLocalAreaNetwork, 2},
    };
    for (auto [reachability, value] : cases) {
        engine->SetReachability(reachability);
        EXPECT_EQ(boot->CheckNetworkConnection(), value);
    }
}

}  // namespace
}  // namespace Orvane::Services
