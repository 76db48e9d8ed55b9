/*
 * Follows the player id through the three places that hold it (a cache in the bootstrap class, the
 * persisted settings key and the data store) and checks which of them a read, a write or a refresh
 * touches. A write reaches all three, while a read fills only the cache, and the store catches up
 * at the next refresh. The remaining tests read the bootstrap's identity properties and turn the
 * tester switch on and off, which creates and removes the log viewer object.
 */
#include <gtest/gtest.h>

#include "orvane/core/DataManager.h"
#include "orvane/platform/sdk/LogViewer.h"
#include "support/BootstrapScene.h"

namespace Orvane::Services {
namespace {

using PlayerIdentityTest = Testing::BootstrapScene;

// Counts by name over all engine objects, because LogViewer::Instance points to one viewer at most
// and would hide a duplicate.
int CountObjectsNamed(const Platform::Engine& engine, const std::string& name) {
    int count = 0;
    for (auto* object : engine.Objects())
        if (object->name() == name) ++count;
    return count;
}

TEST_F(PlayerIdentityTest, NoIdKnownReadsEmpty) {
    EXPECT_EQ(OrvaneManager::OneSignalPlayerId(), "");
    // Reading an unknown id must not create the key.
    EXPECT_FALSE(settings->HasKey("playerID"));
}

TEST_F(PlayerIdentityTest, PersistedIdIsLoadedAndCopiedByTheNextRefresh) {
    EXPECT_TRUE(settings->SetString("playerID", "abc-123").ok());
    StartFirstScene();
    // The persisted id is not copied to the store at start-up. The read on the next line loads it
    // into the cache, and only UpdateData() brings it to the store.
    EXPECT_EQ(DataManager::OneSignalPlayerId(), "");
    EXPECT_EQ(OrvaneManager::OneSignalPlayerId(), "abc-123");
    DataManager::UpdateData();
    EXPECT_EQ(DataManager::OneSignalPlayerId(), "abc-123");
}

TEST_F(PlayerIdentityTest, WritingAnIdPersistsItAndUpdatesTheStore) {
    OrvaneManager::SetOneSignalPlayerId("id-1");
    EXPECT_EQ(settings->GetString("playerID"), "id-1");
    EXPECT_EQ(DataManager::OneSignalPlayerId(), "id-1");
    EXPECT_EQ(OrvaneManager::OneSignalPlayerId(), "id-1");

    // The cache wins over the persisted key while it holds an id.
    EXPECT_TRUE(settings->SetString("playerID", "other").ok());
    EXPECT_EQ(OrvaneManager::OneSignalPlayerId(), "id-1");
}

TEST_F(PlayerIdentityTest, EmptyWriteClearsCacheAndStoreButNotThePersistedKey) {
    OrvaneManager::SetOneSignalPlayerId("id-1");
    OrvaneManager::SetOneSignalPlayerId("");
    EXPECT_EQ(DataManager::OneSignalPlayerId(), "");
    EXPECT_EQ(settings->GetString("playerID"), "id-1");
    // The next read loads the persisted id again.
    EXPECT_EQ(OrvaneManager::OneSignalPlayerId(), "id-1");
    // Loading the id again filled the cache alone; the store stays empty until a refresh.
    EXPECT_EQ(DataManager::OneSignalPlayerId(), "");
}

TEST_F(PlayerIdentityTest, NotificationPermissionFlagIsPersistedText) {
    // A flag that was never saved reads as empty text, which keeps it apart from any saved answer.
    EXPECT_EQ(OrvaneManager::IsNotificationPermissionDetermined(), "");
    OrvaneManager::SetIsNotificationPermissionDetermined("true");
    EXPECT_EQ(settings->GetString("noti_permi_det"), "true");
    EXPECT_EQ(OrvaneManager::IsNotificationPermissionDetermined(), "true");
}

TEST_F(PlayerIdentityTest, IdentityPropertiesOfTheBootstrap) {
    // These properties can be read before the first scene has started, so they do not need a
    // running bootstrap.
    EXPECT_EQ(OrvaneManager::CurrentCharacterName(), "Player");
    EXPECT_EQ(OrvaneManager::CurrentBundleVersionCode(), "23012512");
    EXPECT_EQ(OrvaneManager::GetLevelXp(), 0);
    EXPECT_EQ(OrvaneManager::GetCrashCount(), 0);
    EXPECT_EQ(OrvaneManager::GetPlayerVC3(), 0);
    for (const auto& text : {OrvaneManager::GetTimesPlayed(), OrvaneManager::GetMode(), OrvaneManager::GetWay(),
                             OrvaneManager::GetTimeType(), OrvaneManager::GetEnvironmentType()})
        EXPECT_EQ(text, "None");
    StartFirstScene();
    EXPECT_EQ(OrvaneManager::GetLevelNumber(), 1);
    EXPECT_TRUE(settings->SetInt("OpenLevel", 12).ok());
    EXPECT_TRUE(settings->SetInt("Gems", 7).ok());
    EXPECT_TRUE(settings->SetInt("Lifes", 2).ok());
    // There is no UpdateData() in between: these properties read the settings directly, unlike the
    // getters of the data store.
    EXPECT_EQ(OrvaneManager::CurrentLevel(), 12);
    EXPECT_EQ(boot->GetLastLevel(), 12);
    EXPECT_EQ(OrvaneManager::GetPlayerVC1(), 7);
    EXPECT_EQ(OrvaneManager::GetPlayerVC2(), 2);
}

TEST_F(PlayerIdentityTest, TesterSwitchCreatesTheViewerOnceAndDestroysIt) {
    // The viewer is created from this resource, so it has to be registered before the switch is
    // turned on.
    Platform::LogViewer::RegisterResource(*engine);
    StartFirstScene();
    EXPECT_FALSE(boot->IsTester());

    boot->SetIsTester(true);
    // Turning the switch on twice must still leave a single viewer.
    boot->SetIsTester(true);
    EXPECT_TRUE(boot->IsTester());
    ASSERT_NE(Platform::LogViewer::Instance, nullptr);
    EXPECT_EQ(CountObjectsNamed(*engine, Platform::LogViewer::ResourceName), 1);
    EXPECT_TRUE(Platform::LogViewer::Instance->gameObject().activeSelf());

    // An existing but inactive viewer is activated, not duplicated.
    Platform::LogViewer::Instance->gameObject().SetActive(false);
    boot->SetIsTester(true);
    EXPECT_EQ(CountObjectsNamed(*engine, Platform::LogViewer::ResourceName), 1);
    EXPECT_TRUE(Platform::LogViewer::Instance->gameObject().activeSelf());

    // It lives through scene loads until the switch goes off.
    ASSERT_TRUE(RunUntil([&] { return InMainScene(); }, 10));
    EXPECT_EQ(CountObjectsNamed(*engine, Platform::LogViewer::ResourceName), 1);

    boot->SetIsTester(false);
    // Gives a removal that was put off the frame it needs before the objects are counted.
    Frame();
    EXPECT_FALSE(boot->IsTester());
    EXPECT_EQ(Platform::LogViewer::Instance, nullptr);
    EXPECT_EQ(CountObjectsNamed(*engine, Platform::LogViewer::ResourceName), 0);

    boot->SetIsTester(false);  // no viewer: nothing to do
    Frame();
    EXPECT_EQ(CountObjectsNamed(*engine, Platform::LogViewer::ResourceName), 0);
}

TEST_F(PlayerIdentityTest, TesterSwitchOffWithoutViewerAndOnWithoutItsResource) {
    StartFirstScene();
    boot->SetIsTester(false);
    EXPECT_FALSE(boot->IsTester());
    boot->SetIsTester(true);  // no resource registered: the flag is kept, no viewer appears
    EXPECT_TRUE(boot->IsTester());
    EXPECT_EQ(Platform::LogViewer::Instance, nullptr);
}

TEST_F(PlayerIdentityTest, TesterSwitchBackOnWithinTheFrameOfItsRemoval) {
    Platform::LogViewer::RegisterResource(*engine);
    StartFirstScene();
    boot->SetIsTester(true);
    // Inside a frame the removal is deferred; switching back on must leave a live viewer.
    bool checked = false;
    // Runs the two switches from a scheduled call, so that they happen inside a frame and not
    // between frames as in the other tests.
    boot->Invoke(
        [&] {
            boot->SetIsTester(false);
            boot->SetIsTester(true);
            checked = true;
        },
        0.1);
    RunFor(0.3);
    // Without this the test could pass even if the scheduled call had never run.
    ASSERT_TRUE(checked);
    ASSERT_NE(Platform::LogViewer::Instance, nullptr);
    // A pointer that is not null is not enough, since it could still refer to the viewer that is
    // about to go.
    EXPECT_FALSE(Platform::LogViewer::Instance->gameObject().IsDestroyed());
    // Exactly one: the removed viewer is gone and only the live one is left.
    EXPECT_EQ(CountObjectsNamed(*engine, Platform::LogViewer::ResourceName), 1);
}

}  // namespace
}  // namespace Orvane::Services
