/*
 * Checks the process-wide data store: its class defaults, what the bootstrap writes into it, and
 * how its counters are refreshed from the settings. Starting the first scene writes the identity
 * values and installs a refresh action, but does not run it. UpdateData() then copies the current
 * settings into the store, so a changed key shows up in the counters after the next refresh.
 * SetData() is the other way in and stores the given values directly. The class defaults differ
 * from the refreshed defaults in places, which lets a test tell whether a refresh has happened.
 */
#include <gtest/gtest.h>

#include "orvane/core/CurrentBundleVersion.h"
#include "orvane/core/DataManager.h"
#include "support/BootstrapScene.h"

namespace Orvane::Services {
namespace {

using DataManagerTest = Testing::BootstrapScene;

// The key is written first so that a refresh would have something to pick up. No refresh action is
// installed yet, so UpdateData() leaves the level number at 0 and not 9.
TEST_F(DataManagerTest, FreshProcessHoldsClassDefaultsAndRefreshIsANoOp) {
    EXPECT_TRUE(settings->SetInt("OpenLevel", 9).ok());
    DataManager::UpdateData();

    EXPECT_EQ(DataManager::GameName(), "");
    EXPECT_EQ(DataManager::OneSignalPlayerId(), "");
    EXPECT_EQ(DataManager::version, "1.3.9");
    EXPECT_FALSE(DataManager::IsBetaBuild);
    EXPECT_EQ(DataManager::AndroidBundleVersionCode, "21082008");
    EXPECT_EQ(DataManager::IOSBundleVersionCode, "21082008");
    EXPECT_EQ(DataManager::WebGlBundleVersionCode, "0");
    EXPECT_EQ(DataManager::REMOVE_ADS_KEY(), "");
    EXPECT_EQ(DataManager::NameVirtualCurrency1, "");
    EXPECT_EQ(DataManager::NameVirtualCurrency2, "");
    EXPECT_EQ(DataManager::NameVirtualCurrency3, "");
    EXPECT_FALSE(DataManager::ISLevelUpMediationIsInitialized());
    EXPECT_FALSE(DataManager::IsFullyInitialized());
    // False only because nothing has been read yet; a refresh with no keys in the settings turns
    // it to true.
    EXPECT_FALSE(DataManager::IsFirstRun());
    EXPECT_EQ(DataManager::CurrentCharacterName(), "Player");
    // The class default is 1, while a refresh without keys gives 0. Later tests use this
    // difference to see whether a refresh ran.
    EXPECT_EQ(DataManager::GetLevelXp(), 1);
    EXPECT_EQ(DataManager::GetPlayerVC1(), 0);
    EXPECT_EQ(DataManager::GetPlayerVC2(), 0);
    EXPECT_EQ(DataManager::GetPlayerVC3(), 0);
    EXPECT_EQ(DataManager::GetLevelNumber(), 0);
    EXPECT_EQ(DataManager::GetCrashCount(), 0);
    for (const auto& text : {DataManager::GetTimesPlayed(), DataManager::GetMode(), DataManager::GetWay(),
                             DataManager::GetTimeType(), DataManager::GetEnvironmentType()})
        EXPECT_EQ(text, "None");
    // An empty std::function tests as false.
    EXPECT_FALSE(DataManager::SetData_Actioin);
    // A build that is not a beta shows the version alone, without the bundle code.
    EXPECT_EQ(DataManager::ReleaseInfo(), "v. 1.3.9");
    EXPECT_EQ(DataManager::BannerPosition(), 1);
    EXPECT_EQ(DataManager::Os(), "android");
    EXPECT_EQ(DataManager::CurrentPlatformKey(), "A_");
    EXPECT_EQ(DataManager::CurrentBundleVersionCode(), "21082008");
    // Pins the numeric values, so that reordering the enumerators fails here.
    EXPECT_EQ(static_cast<int>(DataManager::Company::orvane), 0);
    EXPECT_EQ(static_cast<int>(DataManager::Company::halcyra), 1);
}

TEST_F(DataManagerTest, BootstrapWritesIdentityAndInstallsRefresh) {
    StartFirstScene();

    EXPECT_EQ(DataManager::GameName(), "Plumdrop Patisserie");
    EXPECT_EQ(DataManager::version, "1.1.9");
    EXPECT_FALSE(DataManager::IsBetaBuild);
    EXPECT_EQ(DataManager::AndroidBundleVersionCode, "23012512");
    // The bootstrap replaces the version and the Android code only; the iOS and WebGL codes keep
    // their class defaults.
    EXPECT_EQ(DataManager::IOSBundleVersionCode, "21082008");
    EXPECT_EQ(DataManager::WebGlBundleVersionCode, "0");
    EXPECT_EQ(DataManager::REMOVE_ADS_KEY(), "None");
    EXPECT_EQ(DataManager::NameVirtualCurrency1, "Gems");
    EXPECT_EQ(DataManager::NameVirtualCurrency2, "Lifes");
    EXPECT_EQ(DataManager::NameVirtualCurrency3, "None");
    EXPECT_EQ(DataManager::ReleaseInfo(), "v. 1.1.9");
    EXPECT_TRUE(DataManager::SetData_Actioin);
    // The bootstrap itself never refreshes the counters.
    EXPECT_EQ(DataManager::GetLevelXp(), 1);
}

TEST_F(DataManagerTest, RefreshWithNoneOfTheGamesKeysGivesTheirDefaults) {
    StartFirstScene();
    DataManager::UpdateData();

    EXPECT_EQ(DataManager::GetLevelXp(), 0);
    // With no "OpenLevel" key the level is 1, unlike the 0 held before the first refresh.
    EXPECT_EQ(DataManager::GetLevelNumber(), 1);
    EXPECT_EQ(DataManager::GetPlayerVC1(), 0);
    EXPECT_EQ(DataManager::GetPlayerVC2(), 0);
    EXPECT_EQ(DataManager::GetPlayerVC3(), 0);
    EXPECT_EQ(DataManager::GetCrashCount(), 0);
    for (const auto& text : {DataManager::GetTimesPlayed(), DataManager::GetMode(), DataManager::GetWay(),
                             DataManager::GetTimeType(), DataManager::GetEnvironmentType()})
        EXPECT_EQ(text, "None");
    EXPECT_EQ(DataManager::CurrentCharacterName(), "Player");
    // The missing "Lauched" key is what marks a first run.
    EXPECT_TRUE(DataManager::IsFirstRun());
    EXPECT_EQ(DataManager::OneSignalPlayerId(), "");
}

TEST_F(DataManagerTest, RefreshReadsTheGamesCurrentKeys) {
    StartFirstScene();
    // "Gems" feeds the first currency and "Lifes" the second, the same names the bootstrap gives
    // to those currencies.
    EXPECT_TRUE(settings->SetInt("Gems", 120).ok());
    EXPECT_TRUE(settings->SetInt("Lifes", 4).ok());
    EXPECT_TRUE(settings->SetInt("OpenLevel", 17).ok());
    // The key has to be spelled exactly like this to match what the refresh reads.
    EXPECT_TRUE(settings->SetInt("Lauched", 1).ok());
    DataManager::UpdateData();
    EXPECT_EQ(DataManager::GetPlayerVC1(), 120);
    EXPECT_EQ(DataManager::GetPlayerVC2(), 4);
    EXPECT_EQ(DataManager::GetLevelNumber(), 17);
    EXPECT_FALSE(DataManager::IsFirstRun());

    // A second change shows that each refresh reads the settings again and does not keep the first
    // result.
    EXPECT_TRUE(settings->SetInt("Gems", 80).ok());
    DataManager::UpdateData();
    EXPECT_EQ(DataManager::GetPlayerVC1(), 80);
}

TEST_F(DataManagerTest, SetDataStoresElevenValuesWithoutRefreshing) {
    int refreshes = 0;
    // Puts a counter in place of the refresh action, so that a call from SetData() would be
    // noticed.
    DataManager::SetData_Actioin = [&] { ++refreshes; };
    // The order is level XP, five texts, level number, crash count and three currencies. All
    // values differ, so two swapped arguments would show up below.
    DataManager::SetData(5, "a", "b", "c", "d", "e", 7, 2, 10, 20, 30);

    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(DataManager::GetLevelXp(), 5);
    EXPECT_EQ(DataManager::GetTimesPlayed(), "a");
    EXPECT_EQ(DataManager::GetMode(), "b");
    EXPECT_EQ(DataManager::GetWay(), "c");
    EXPECT_EQ(DataManager::GetTimeType(), "d");
    EXPECT_EQ(DataManager::GetEnvironmentType(), "e");
    EXPECT_EQ(DataManager::GetLevelNumber(), 7);
    EXPECT_EQ(DataManager::GetCrashCount(), 2);
    EXPECT_EQ(DataManager::GetPlayerVC1(), 10);
    EXPECT_EQ(DataManager::GetPlayerVC2(), 20);
    EXPECT_EQ(DataManager::GetPlayerVC3(), 30);
}

TEST_F(DataManagerTest, ReleaseInfoOfBetaBuilds) {
    DataManager::IsBetaBuild = true;
    DataManager::version = "1.1.9";
    DataManager::AndroidBundleVersionCode = "23012512";
    // A beta build adds the Android bundle code in brackets after the version.
    EXPECT_EQ(DataManager::ReleaseInfo(), "v. 1.1.9 (23012512)");

    // CurrentBundleVersion has a beta flag of its own, which setting the one in DataManager leaves
    // alone.
    EXPECT_EQ(CurrentBundleVersion::ReleaseInfo(), "v. 1.1.9");
    CurrentBundleVersion::IsBetaBuild = true;
    EXPECT_EQ(CurrentBundleVersion::ReleaseInfo(), "v. 1.1.9 (23012512)");
}

TEST_F(DataManagerTest, RemoveAdsBalanceReadsTheKeyNamedByTheStore) {
    // The store holds the name of a settings key and not the balance itself. With nothing saved
    // under that name the balance is 0.
    DataManager::SetREMOVE_ADS_KEY("None");
    EXPECT_EQ(DataManager::GetBalanceRemoveAds(), 0);
    EXPECT_TRUE(settings->SetInt("None", 3).ok());
    EXPECT_EQ(DataManager::GetBalanceRemoveAds(), 3);
    EXPECT_TRUE(settings->SetString("Other", "5").ok());
    // Changing the name is enough to move the lookup to another entry.
    DataManager::SetREMOVE_ADS_KEY("Other");
    EXPECT_EQ(DataManager::GetBalanceRemoveAds(), 0);  // a string under the key is no balance
}

TEST_F(DataManagerTest, CurrentSceneNameFollowsTheEngine) {
    StartFirstScene();
    EXPECT_EQ(DataManager::CurrentSceneName(), "GameLoader");
    ASSERT_TRUE(RunUntil([&] { return InMainScene(); }, 10));
    // The name has changed without a call to UpdateData(), so it does not depend on a refresh.
    EXPECT_EQ(DataManager::CurrentSceneName(), "main");
}

TEST_F(DataManagerTest, SoundSwitchesDriveTheAudioListener) {
    // Off sets the volume to 0 and also pauses the listener, and on has to undo both.
    DataManager::TurnSoundOff();
    EXPECT_EQ(engine->AudioListener().volume, 0.0f);
    EXPECT_TRUE(engine->AudioListener().pause);
    DataManager::TurnSoundOn();
    EXPECT_EQ(engine->AudioListener().volume, 1.0f);
    EXPECT_FALSE(engine->AudioListener().pause);
}

// A refresh after the bootstrap is gone keeps the counters it had and does not crash.
TEST_F(DataManagerTest, RefreshAfterBootstrapIsGoneChangesNothing) {
    StartFirstScene();
    EXPECT_TRUE(settings->SetInt("OpenLevel", 4).ok());
    DataManager::UpdateData();
    ASSERT_EQ(DataManager::GetLevelNumber(), 4);

    // Disabling the bootstrap clears its Instance although the object still exists. This is the
    // first of two cases; the destroyed object follows below.
    boot->SetEnabled(false);
    EXPECT_EQ(Services::OrvaneManager::Instance, nullptr);
    EXPECT_TRUE(settings->SetInt("OpenLevel", 6).ok());
    DataManager::UpdateData();
    EXPECT_EQ(DataManager::GetLevelNumber(), 4);

    engine->Destroy(boot->gameObject());
    DataManager::UpdateData();
    // Runs a frame after the destruction, so that work left over from the bootstrap would show
    // itself here.
    Frame();
    EXPECT_EQ(DataManager::GetLevelNumber(), 4);
    // 0 comes from the refresh made at the start of the test. The counters did not fall back to
    // the class default of 1.
    EXPECT_EQ(DataManager::GetLevelXp(), 0);
}

}  // namespace
}  // namespace Orvane::Services
