/*
 * Drives the bootstrap frame by frame through its first scene and checks what it calls, when, and
 * how the loading bar moves meanwhile. The outside services are replaced by seams, callbacks in
 * the services context, which a test must wire before StartFirstScene(). The recording seams
 * append to a shared trace, so the order of start-up steps can be compared as a list of strings.
 * Further tests cover the waits, some of which run on game time and others on real time, by
 * pausing the player or changing the time scale.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvane/core/DataManager.h"
#include "support/BootstrapScene.h"

namespace Orvane::Services {
namespace {

class BootstrapStartTest : public Testing::BootstrapScene {
protected:
    // A reference into the services context, so assigning a seam here changes what the bootstrap
    // will call.
    BootstrapSeams& seams = Context().seams;

    // Every seam notes its call, with the state of the initialization flags at that moment.
    void RecordSeams(std::function<bool()> adsHelperReady) {
        // The lambdas below hold copies of note because they are called long after RecordSeams has
        // returned. The suffix tells whether a step ran before or after the data store was marked
        // as initialized.
        auto note = [this](const std::string& step) {
            trace.push_back(step + (DataManager::IsFullyInitialized() ? " (initialized)" : ""));
        };
        seams.startAppOpenAds = [note] { note("startAppOpenAds"); };
        seams.initAdsHelper = [note] { note("initAdsHelper"); };
        seams.isAdsHelperInitialized = [this, note, adsHelperReady] {
            // The time is noted before the answer is asked for, so polls that answer false are
            // counted too.
            pollTimes.push_back(engine->Time());
            note("isAdsHelperInitialized");
            return adsHelperReady();
        };
        seams.initializeIronSourceAnalytics = [note] { note("initializeIronSourceAnalytics"); };
        seams.startConnectivityGate = [note] { note("startConnectivityGate"); };
    }

    std::vector<std::string> trace;
    std::vector<double> pollTimes;
};

TEST_F(BootstrapStartTest, FirstRunOrderWithTheOrchestratorReady) {
    RecordSeams([] { return true; });
    StartFirstScene();
    // Starting the scene calls no seam yet; the steps run in the first frame.
    EXPECT_TRUE(trace.empty());
    Frame();

    // No entry has the " (initialized)" suffix: with the orchestrator ready at once, all four
    // steps come before the flag is set, though within the same frame.
    EXPECT_EQ(trace, (std::vector<std::string>{"startAppOpenAds", "initAdsHelper", "isAdsHelperInitialized",
                                               "initializeIronSourceAnalytics"}));
    EXPECT_TRUE(DataManager::IsFullyInitialized());
    EXPECT_TRUE(DataManager::ISLevelUpMediationIsInitialized());
    EXPECT_TRUE(engine->SceneLoadInProgress());
    EXPECT_TRUE(boot->IsLoadingScene());
    EXPECT_FALSE(boot->CanCheckConnection());
}

TEST_F(BootstrapStartTest, WaitForTheOrchestratorPollsEvery50msOfGameTime) {
    bool ready = false;
    RecordSeams([&] { return ready; });
    StartFirstScene();
    Frame();
    // The first poll answers false, so the analytics step is held back while the rest of the start
    // goes on.
    EXPECT_EQ(trace, (std::vector<std::string>{"startAppOpenAds", "initAdsHelper", "isAdsHelperInitialized"}));
    EXPECT_TRUE(DataManager::IsFullyInitialized());  // whether or not the orchestrator is ready
    EXPECT_TRUE(engine->SceneLoadInProgress());

    RunFor(0.5);
    // Polling each 0.05 s gives about ten polls in 0.5 s besides the first; 9 leaves room for
    // polls that slip to a later frame.
    ASSERT_GE(pollTimes.size(), 9u);
    for (std::size_t i = 1; i < pollTimes.size(); ++i) {
        EXPECT_GE(pollTimes[i] - pollTimes[i - 1], 0.05 - 1e-9);
        // A poll can only happen on a frame, so it may come up to one frame late. The 1e-9 absorbs
        // floating-point rounding.
        EXPECT_LE(pollTimes[i] - pollTimes[i - 1], 0.05 + kFrame + 1e-9);
    }

    ready = true;
    RunFor(0.1);
    // Here the step carries the suffix, since the flag was set in the first frame, long before the
    // wait ended.
    EXPECT_EQ(trace.back(), "initializeIronSourceAnalytics (initialized)");
    auto polls = pollTimes.size();
    RunFor(1);
    EXPECT_EQ(pollTimes.size(), polls);  // the routine has ended
}

TEST_F(BootstrapStartTest, WaitForTheOrchestratorStallsWhileThePlayerIsPaused) {
    bool ready = false;
    RecordSeams([&] { return ready; });
    StartFirstScene();
    Frame();
    OrvaneSceneManager::Pause();
    ready = true;
    // The count is taken after the pause. It must not grow although ready is already true, because
    // the wait runs on game time, which stands still.
    auto polls = pollTimes.size();
    RunFor(5);
    EXPECT_EQ(pollTimes.size(), polls);
    EXPECT_NE(trace.back(), "initializeIronSourceAnalytics (initialized)");

    OrvaneSceneManager::Resume(false);
    RunFor(0.1);
    EXPECT_EQ(trace.back(), "initializeIronSourceAnalytics (initialized)");
}

TEST_F(BootstrapStartTest, RemovedAdsSkipTheAppOpenStart) {
    // "None" is the remove-ads key the bootstrap installs, so a value of 1 under it means ads were
    // removed.
    EXPECT_TRUE(settings->SetInt("None", 1).ok());
    RecordSeams([] { return true; });
    StartFirstScene();
    Frame();
    EXPECT_EQ(trace,
              (std::vector<std::string>{"initAdsHelper", "isAdsHelperInitialized", "initializeIronSourceAnalytics"}));
}

TEST_F(BootstrapStartTest, AppOpenStartFailureIsDropped) {
    RecordSeams([] { return true; });
    // Replaces the recording seam with one that throws. The step is therefore absent from the
    // trace, and the steps after it must still run.
    seams.startAppOpenAds = [] { throw std::runtime_error("sdk down"); };
    StartFirstScene();
    Frame();
    EXPECT_EQ(trace,
              (std::vector<std::string>{"initAdsHelper", "isAdsHelperInitialized", "initializeIronSourceAnalytics"}));
    EXPECT_TRUE(DataManager::IsFullyInitialized());
    EXPECT_TRUE(engine->SceneLoadInProgress());
}

TEST_F(BootstrapStartTest, NoNetworkAtStartHandsOverToTheGate) {
    RecordSeams([] { return true; });
    SetNetwork(false);
    StartFirstScene();
    Frame();
    // The suffix shows that initialization was finished before the gate took over. The gate now
    // decides when the main scene loads, so no load is running yet.
    EXPECT_EQ(trace.back(), "startConnectivityGate (initialized)");
    EXPECT_FALSE(engine->SceneLoadInProgress());
    EXPECT_TRUE(boot->CanCheckConnection());
}

TEST_F(BootstrapStartTest, UnsetSeamsAreSkipped) {
    StartFirstScene();
    Frame();
    EXPECT_TRUE(DataManager::IsFullyInitialized());
    EXPECT_TRUE(RunUntil([&] { return InMainScene(); }, 10));
}

// A host that installs its own context starts with none of the seams the previous one wired.
TEST_F(BootstrapStartTest, ANewContextDropsTheSeamsOfThePreviousOne) {
    RecordSeams([] { return false; });
    seams.loadAppOpenAd = [this] { trace.push_back("loadAppOpenAd"); };
    // Only the engine and the settings are carried over. If an old seam were still wired, it would
    // write to trace, which has to stay empty.
    ServicesContext fresh;
    fresh.engine = engine.get();
    fresh.settings = settings.get();
    InstallContext(fresh);
    StartFirstScene();
    EXPECT_TRUE(RunUntil([&] { return InMainScene(); }, 10));
    EXPECT_TRUE(trace.empty());
    EXPECT_TRUE(DataManager::IsFullyInitialized());
}

TEST_F(BootstrapStartTest, AppOpenAdShownOnceWhenItBecomesAvailable) {
    bool available = false;
    int loads = 0, shows = 0;
    std::vector<double> checks;
    // The completion is posted to the engine instead of being called in place, so it does not
    // arrive in the middle of the start call.
    seams.startAppOpenAds = [this] { engine->Post([] { OrvaneManager::Instance->OnAppOpenAdsInitialized(); }); };
    seams.loadAppOpenAd = [&] { ++loads; };
    seams.isAppOpenAdAvailable = [&] {
        checks.push_back(engine->RealtimeSinceStartup());
        return available;
    };
    seams.showAppOpenAdIfAvailable = [&] { ++shows; };
    engine->SetTimeScale(0.5f);  // real time, not game time
    StartFirstScene();
    RunFor(1);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(shows, 0);
    // One second of real time holds about five checks at 0.2 s.
    ASSERT_GE(checks.size(), 4u);
    // At time scale 0.5 a wait in game time would show gaps of 0.4 s here, well outside the
    // tolerance of one frame.
    for (std::size_t i = 1; i < checks.size(); ++i) EXPECT_NEAR(checks[i] - checks[i - 1], 0.2, kFrame + 1e-9);

    available = true;
    RunFor(0.5);
    EXPECT_EQ(shows, 1);
    OrvaneManager::Instance->OnAppOpenAdsInitialized();  // a second completion asks for nothing
    RunFor(2);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(loads, 1);
}

// The loading bar with a load reaching 0.9 after 1 s and 3 s to fill, frame by frame.
TEST_F(BootstrapStartTest, LoadingBarFollowsTheLoadThenTheElapsedFraction) {
    StartFirstScene();
    std::vector<float> values;  // after frame 1, 2, ...
    int activatedAt = 0;
    // Stops at the first frame in the main scene, or after 240 frames if it never comes. The
    // activating frame stores no value, so values[i] belongs to frame i + 1 and there are
    // activatedAt - 1 values.
    for (int frame = 1; frame <= 240 && activatedAt == 0; ++frame) {
        Frame();
        if (InMainScene())
            activatedAt = frame;
        else
            values.push_back(bar->value);
    }
    ASSERT_GT(activatedAt, 0);

    // Frames 1..60: the load climbs (0.9 after 1 s of loading); the bar shows 0.45 of it.
    for (int frame = 1; frame <= 60; ++frame)
        EXPECT_NEAR(values[frame - 1], 0.405f * (frame - 1) / 60.0f, 1e-4f) << "frame " << frame;
    // Frame 61 reaches 0.9: the bar restarts from the elapsed fraction, about 0.33.
    EXPECT_NEAR(values[60], 61.0f / 180.0f, 1e-3f);
    // Activation only once the 3 s have passed.
    EXPECT_GE(activatedAt, 181);
    EXPECT_LE(activatedAt, 183);
    // Then it fills with the elapsed time towards 1 over the next 2 s; in the last frame
    // before activation (activation allowed) it holds.
    const std::size_t lastFill = static_cast<std::size_t>(activatedAt) - 3;
    // With activatedAt = 182 there are 181 values and lastFill is 179, which is frame 180 with
    // 180/180 = 1. The one value after it, index 180, is the frame in which the bar holds.
    for (std::size_t i = 61; i <= lastFill; ++i) {
        EXPECT_NEAR(values[i], (i + 1) / 180.0f, 1e-3f) << "frame " << i + 1;
        EXPECT_GT(values[i], values[i - 1]);
    }
    EXPECT_GE(values[lastFill], 0.99f);
    // The last frame before activation repeats the value before it.
    EXPECT_EQ(values.back(), values[lastFill]);
    EXPECT_FALSE(barObject->activeSelf());
    EXPECT_FALSE(boot->IsLoadingScene());
    EXPECT_EQ(OrvaneManager::Instance, boot);  // the bootstrap survived the load
}

TEST_F(BootstrapStartTest, ZeroLoadingTimeActivatesAsSoonAsTheLoadReaches90Percent) {
    // Has to be set before the scene starts.
    toLoadingInterface = 0;
    StartFirstScene();
    for (int frame = 1; frame <= 61; ++frame) Frame();
    EXPECT_FALSE(InMainScene());
    // 0.45 * 0.9 = 0.405, the top of the loading phase. With no time to fill, the bar goes no
    // further and the next frame activates the scene.
    EXPECT_NEAR(bar->value, 0.405f, 1e-6f);
    Frame();
    EXPECT_TRUE(InMainScene());
    EXPECT_FALSE(barObject->activeSelf());
}

TEST_F(BootstrapStartTest, LoadingTimeCountsGameTime) {
    engine->SetTimeScale(0.5f);
    StartFirstScene();
    // The load itself takes 1 s of real time; the 3 s of the bar are game time (6 s real).
    EXPECT_FALSE(RunUntil([&] { return InMainScene(); }, 5.9));
    // 5.9 s have already passed, so the 6 s mark falls inside these 0.3 s.
    EXPECT_TRUE(RunUntil([&] { return InMainScene(); }, 0.3));
}

}  // namespace
}  // namespace Orvane::Services
