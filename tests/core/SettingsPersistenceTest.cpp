#include <gtest/gtest.h>

#include "orvane/core/DataManager.h"
#include "orvane/core/OrvaneManager.h"
#include "orvane/platform/settings/SqliteSettings.h"
#include "support/ServicesTest.h"

namespace Orvane::Services {
namespace {

using SettingsPersistenceTest = Testing::ServicesTest;

TEST_F(SettingsPersistenceTest, ValuesSurviveAReopenOfTheStore) {
    const auto path = dataFolder.str() + "/settings.db";
    {
        auto store = Platform::SqliteSettings::Open(path);
        ASSERT_TRUE(store.ok()) << store.error().Describe();
        (*store)->SetInt("OpenLevel", 12);
        (*store)->SetString("OpenLevel-name", "twelve");
        (*store)->SetString("playerID", "first-run-id");
        (*store)->SetInt("gone", 1);
        (*store)->DeleteKey("gone");
    }
    auto store = Platform::SqliteSettings::Open(path);
    ASSERT_TRUE(store.ok()) << store.error().Describe();
    EXPECT_EQ((*store)->GetInt("OpenLevel", 1), 12);
    EXPECT_EQ((*store)->GetString("OpenLevel-name"), "twelve");
    EXPECT_FALSE((*store)->HasKey("gone"));

    // A second start of the installation reads the player id persisted by the first.
    ServicesContext context = Context();
    context.settings = store->get();
    InstallContext(context);
    EXPECT_EQ(OrvaneManager::OneSignalPlayerId(), "first-run-id");
    OrvaneManager::SetOneSignalPlayerId("second-id");
    store->reset();

    auto reopened = Platform::SqliteSettings::Open(path);
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ((*reopened)->GetString("playerID"), "second-id");
    context.settings = nullptr;
    InstallContext(context);
}

}  // namespace
}  // namespace Orvane::Services
