#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/settings/SqliteSettings.h"
#include "support/ServicesTest.h"

namespace Orvane::Platform {
namespace {

using Testing::TempFolder;

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteSomeSettings(const std::string& path) {
    auto store = SqliteSettings::Open(path);
    ASSERT_TRUE(store.ok()) << store.error().Describe();
    for (int i = 0; i < 60; ++i) (*store)->SetString("key" + std::to_string(i), std::string(100, 'v'));
    EXPECT_TRUE((*store)->Recovery().empty());
}

// A damaged store is moved aside, byte for byte, and a new empty one takes its place, so the
// game still starts; the next start finds a sound store.
TEST(SqliteSettingsTest, DamagedFileIsSetAsideAndANewStoreStarts) {
    struct Case {
        const char* name;
        void (*damage)(const std::filesystem::path&);
    };
    const Case cases[] = {
        {"not a database", [](const std::filesystem::path& p) { std::ofstream(p, std::ios::trunc) << std::string(5000, 'Z'); }},
        {"pages overwritten",
         [](const std::filesystem::path& p) {
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(4096);
             const std::string garbage(8192, '\x5A');
             f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto path = folder.path() / "settings.db";
        WriteSomeSettings(path.string());
        c.damage(path);
        const std::string damaged = ReadAll(path);

        auto store = SqliteSettings::Open(path.string());
        ASSERT_TRUE(store.ok()) << store.error().Describe();
        EXPECT_NE((*store)->Recovery().find("was damaged"), std::string::npos) << (*store)->Recovery();
        EXPECT_EQ(ReadAll(path.string() + ".damaged"), damaged);
        EXPECT_FALSE((*store)->HasKey("key1"));
        (*store)->SetInt("OpenLevel", 3);
        store->reset();

        auto reopened = SqliteSettings::Open(path.string());
        ASSERT_TRUE(reopened.ok()) << reopened.error().Describe();
        EXPECT_TRUE((*reopened)->Recovery().empty());
        EXPECT_EQ((*reopened)->GetInt("OpenLevel"), 3);
    }
}

TEST(SqliteSettingsTest, UnwritablePlaceIsAnErrorNotAStoreThatDropsWrites) {
    TempFolder folder;
    auto missingFolder = SqliteSettings::Open((folder.path() / "no-such-folder" / "settings.db").string());
    ASSERT_FALSE(missingFolder.ok());
    EXPECT_NE(missingFolder.error().message.find("cannot open settings database"), std::string::npos);

    auto isAFolder = SqliteSettings::Open(folder.str());
    EXPECT_FALSE(isAFolder.ok());
}

TEST(SqliteSettingsTest, ReadOnlyFileIsAnError) {
    TempFolder folder;
    if (geteuid() == 0) GTEST_SKIP() << "file permissions do not bind root";
    const auto path = folder.path() / "settings.db";
    WriteSomeSettings(path.string());
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    auto readOnly = SqliteSettings::Open(path.string());
    ASSERT_FALSE(readOnly.ok());
    EXPECT_NE(readOnly.error().message.find("cannot be written"), std::string::npos) << readOnly.error().message;
}

}  // namespace
}  // namespace Orvane::Platform
