/*
 * Checks that settings written to an SQLite file are read back after the store is closed and
 * opened again. It does so first on the store itself, then through the player id that
 * OrvaneManager reads and writes by way of the installed services context.
 */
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
        // This store lives only in the inner block, so the reads below must come from the file.
        auto store = Platform::SqliteSettings::Open(path);
        ASSERT_TRUE(store.ok()) << store.error().Describe();
        EXPECT_TRUE((*store)->SetInt("OpenLevel", 12).ok());
        EXPECT_TRUE((*store)->SetString("OpenLevel-name", "twelve").ok());
        EXPECT_TRUE((*store)->SetString("playerID", "first-run-id").ok());
        EXPECT_TRUE((*store)->SetInt("gone", 1).ok());
        EXPECT_TRUE((*store)->DeleteKey("gone").ok());
    }
    auto store = Platform::SqliteSettings::Open(path);
    ASSERT_TRUE(store.ok()) << store.error().Describe();
    // The default of 1 differs from the stored 12, so a lost key would show.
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
    // The context was installed with a raw pointer to the store destroyed above, so it is
    // installed again without it.
    context.settings = nullptr;
    InstallContext(context);
}

}  // namespace
}  // namespace Orvane::Services
