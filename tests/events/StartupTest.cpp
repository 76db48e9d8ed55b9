// Start-up of the analytics back-ends: Firebase's dependency check, ad quality once the push
// player id is known, and IronSource analytics from the bootstrap's first run.
#include <gtest/gtest.h>

#include "orvane/analytics_events/AnalyticsInitializer.h"
#include "orvane/analytics_events/FirebaseInitialize.h"
#include "orvane/core/BuildConfig.h"
#include "sim/sdk/RecordingAnalytics.h"
#include "support/BootstrapScene.h"

namespace Orvane::Testing {
namespace {

using Services::AnalyticsInitializer;
using Services::OrvaneManager;

// Brings up the analytics back-ends in a simulated scene, frame by frame, and checks what they
// receive and when. The fixture installs recording back-ends in the service context before a test
// places a component, so later starts land in the recording. Firebase's check finishes on another
// thread, and its result becomes visible only through a frame of the main loop. Ad quality and
// IronSource analytics depend on the push player id, read from the settings or set later, and must
// start just once.
const std::string kGuidId = "4f1c2a9e-0b7d-4c3e-9a51-6d2e8f0c7b13";
// The same id with its four hyphens turned into underscores, the form in which IronSource
// analytics must receive it.
const std::string kGuidUnderscored = "4f1c2a9e_0b7d_4c3e_9a51_6d2e8f0c7b13";

class StartupTest : public BootstrapScene {
protected:
    StartupTest() {
        // This is a copy, so the recording back-ends take effect only once the changed context is
        // installed again below.
        auto context = Services::Context();
        recording.InstallInto(context);
        Services::InstallContext(context);
    }
    // A dependency check may still be running on its own thread. Waiting here keeps the recording
    // alive until it ends, since members are destroyed only after the destructor's body.
    ~StartupTest() override { recording.firebase.WaitForDependencyChecks(); }

    AnalyticsInitializer& PlaceInitializer() {
        return engine->CreateGameObject("AnalyticsInitializer").AddComponent<AnalyticsInitializer>();
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) Frame();
    }

    Sim::RecordingAnalytics recording;
};

// The flag starts opposite to what the check reports, so each case shows it was set.
struct FirebaseStatusCase {
    Platform::FirebaseDependencyStatus status;
    bool available;
};

// Both tests below run for the three statuses listed further down, which makes six runs.
class FirebaseStartTest : public StartupTest, public ::testing::WithParamInterface<FirebaseStatusCase> {};

TEST_P(FirebaseStartTest, FirstRunChecksThenSwitchesCollectionOnAndSetsAvailability) {
    recording.firebase.dependencyStatus = GetParam().status;
    StartFirstScene();
    boot->IsFirebaseAvailable = !GetParam().available;
    engine->CreateGameObject("Firebase").AddComponent<Services::FirebaseInitialize>();
    Frame();
    recording.firebase.WaitForDependencyChecks();

    EXPECT_EQ(recording.firebase.DependencyChecks(), 1);
    const auto switches = recording.firebase.CollectionSwitches();
    ASSERT_EQ(switches.size(), 1u);
    // Collection is switched on whatever the status, including the two unavailable ones; only the
    // availability flag depends on the result.
    EXPECT_TRUE(switches[0].call);
    // The check may finish within the first frame or after it; by the next one the flag is set.
    Frame();
    EXPECT_EQ(boot->IsFirebaseAvailable, GetParam().available);
}

TEST_P(FirebaseStartTest, AvailabilityIsSetOnTheMainLoopNotOnTheCheckThread) {
    recording.firebase.dependencyStatus = GetParam().status;
    StartFirstScene();
    boot->IsFirebaseAvailable = !GetParam().available;
    // Started between frames (on an inactive object, so its first run adds no second check),
    // the check completes while the main loop is idle.
    auto& object = engine->CreateGameObject("Firebase");
    object.SetActive(false);
    object.AddComponent<Services::FirebaseInitialize>().CheckGPS();
    recording.firebase.WaitForDependencyChecks();
    // The switch shows that the check has done its work, so the unchanged flag on the next line
    // means the result is waiting for the main loop, not that the check is still running.
    ASSERT_EQ(recording.firebase.CollectionSwitches().size(), 1u);
    EXPECT_EQ(boot->IsFirebaseAvailable, !GetParam().available);
    Frame();
    EXPECT_EQ(boot->IsFirebaseAvailable, GetParam().available);
    EXPECT_EQ(recording.firebase.DependencyChecks(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, FirebaseStartTest,
    ::testing::Values(FirebaseStatusCase{Platform::FirebaseDependencyStatus::Available, true},
                      FirebaseStatusCase{Platform::FirebaseDependencyStatus::UnavailableOther, false},
                      FirebaseStatusCase{Platform::FirebaseDependencyStatus::UnavailableUpdating, false}));

TEST_F(StartupTest, AdQualityStartsOnTheFirstFrameCheckWithAPersistedId) {
    EXPECT_TRUE(settings->SetString("playerID", kGuidId).ok());
    PlaceInitializer();
    Frame();
    ASSERT_EQ(recording.adQuality.starts.size(), 1u);
    const auto& start = recording.adQuality.starts[0].call;
    EXPECT_EQ(start.appKey, Services::Config().adQualityAppKey);
    EXPECT_EQ(start.userId, kGuidId);
    EXPECT_FALSE(start.testMode);
    EXPECT_EQ(start.logLevel, Platform::AdQualityLogLevel::Error);
    EXPECT_TRUE(start.hasCallback);
    // The start must not repeat on later frames, even though the id stays available.
    Frames(30);
    EXPECT_EQ(recording.adQuality.starts.size(), 1u);
}

TEST_F(StartupTest, AdQualityWaitsFrameByFrameForThePushPlayerId) {
    PlaceInitializer();
    Frames(120);
    EXPECT_TRUE(recording.adQuality.starts.empty());
    // Here the id arrives while the component is already waiting, and one further frame is enough
    // to start with it.
    OrvaneManager::SetOneSignalPlayerId("later-id");
    Frame();
    ASSERT_EQ(recording.adQuality.starts.size(), 1u);
    EXPECT_EQ(recording.adQuality.starts[0].call.userId, "later-id");
}

TEST_F(StartupTest, AdQualityFailureIsIgnored) {
    recording.adQuality.startSucceeds = false;
    EXPECT_TRUE(settings->SetString("playerID", kGuidId).ok());
    PlaceInitializer();
    Frames(3);
    // The failed attempt is recorded too, so a count of one after three frames shows that it is
    // not tried again.
    EXPECT_EQ(recording.adQuality.starts.size(), 1u);
    EXPECT_EQ(recording.JsonLines().find("LogEvent"), std::string::npos);
}

TEST_F(StartupTest, IronSourceAnalyticsGetsTheIdWithUnderscoresThenStarts) {
    EXPECT_TRUE(settings->SetString("playerID", kGuidId).ok());
    // With the id already stored, the start happens within this call; no frame is run before the
    // checks.
    AnalyticsInitializer::InitializeIronsourceAnalytics();
    ASSERT_EQ(recording.ironSource.appUserIds.size(), 1u);
    EXPECT_EQ(recording.ironSource.appUserIds[0].call, kGuidUnderscored);
    ASSERT_EQ(recording.ironSource.starts.size(), 1u);
    // The id has to be set before the start. The entries of starts are bare sequence numbers,
    // hence no field access on the right.
    EXPECT_LT(recording.ironSource.appUserIds[0].sequence, recording.ironSource.starts[0]);
}

// Asked before any push player id is known, the start waits for the id (across the load of the
// main scene) instead of starting with an empty one.
TEST_F(StartupTest, IronSourceAnalyticsWithoutIdWaitsForIt) {
    StartFirstScene();
    AnalyticsInitializer::InitializeIronsourceAnalytics();
    ASSERT_TRUE(RunUntil([this] { return InMainScene(); }, 30));
    Frames(10);
    EXPECT_TRUE(recording.ironSource.appUserIds.empty());
    EXPECT_TRUE(recording.ironSource.starts.empty());

    OrvaneManager::SetOneSignalPlayerId(kGuidId);
    Frame();
    ASSERT_EQ(recording.ironSource.appUserIds.size(), 1u);
    EXPECT_EQ(recording.ironSource.appUserIds[0].call, kGuidUnderscored);
    Frames(10);
    EXPECT_EQ(recording.ironSource.starts.size(), 1u);
    // The object that waited for the id must be gone after the start; the search covers inactive
    // objects, so merely switching it off would not pass.
    EXPECT_EQ(engine->FindIncludingInactive("IronSourceAnalyticsStart"), nullptr);
}

TEST_F(StartupTest, BootstrapFirstRunStartsIronSourceAnalytics) {
    // Plugged in before the first scene starts, so that the bootstrap's first run makes the call.
    // The test itself does not call InitializeIronsourceAnalytics.
    AnalyticsInitializer::PlugIntoBootstrap(Services::Context().seams);
    EXPECT_TRUE(settings->SetString("playerID", kGuidId).ok());
    StartFirstScene();
    ASSERT_TRUE(RunUntil([this] { return !recording.ironSource.starts.empty(); }, 5));
    EXPECT_EQ(recording.ironSource.appUserIds.at(0).call, kGuidUnderscored);
    RunFor(5);
    EXPECT_EQ(recording.ironSource.starts.size(), 1u);
}

}  // namespace
}  // namespace Orvane::Testing
