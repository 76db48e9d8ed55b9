#include <gtest/gtest.h>

#include <stdexcept>

#include "orvane/analytics_pipeline/KeyValueSources.h"
#include "orvane/formats/KeysIndices_File.h"
#include "support/ManagerFixture.h"

namespace Orvane::Testing {
namespace {

using Formats::KeysIndices_File;
using Platform::Value;
using Services::DataManager;

// A game component with one readable member, one member it keeps to itself and one whose
// reading fails.
class LevelManager : public Platform::Behaviour {
public:
    // The readers run when a key is looked up, so Score gives the member's value at that moment.
    // secret has no reader, which hides it from automatic keys although it is public.
    LevelManager() {
        RegisterReadable("Score", [this] { return Value{Score}; });
        RegisterReadable("Broken", []() -> Value { throw std::runtime_error("Broken cannot be read now"); });
    }
    std::int32_t Score = 42;
    std::int32_t secret = 7;
};

constexpr std::int32_t kLevelStarted = 58;
constexpr std::int32_t kNoAd = 63;

class ManagerKeySourcesTest : public ManagerFixture {
protected:
    // Initialized with the given allowed events and keys, in the scene "GameLoader" holding a
    // "LevelController" object with a LevelManager.
    Analytics_Manager& Start(std::vector<std::int32_t> allowed, std::vector<KeyInfoPtr> keys) {
        engine->LoadScene("GameLoader");
        engine->CreateGameObject("LevelController").AddComponent<LevelManager>();
        Serve(ControlFile(5, allowed), KeysFile(keys));
        auto& manager = CreateManager();
        manager.Initialize();
        Settle(manager);
        // Initialization alone does not fetch the keys; the first registration does. Most tests
        // here call getKeyValue without one, so the list is put in place by hand.
        KeysIndices_File::Keys = keys;
        KeysIndices_File::IsKeysLoaded = true;
        return manager;
    }
    // A failed result fails the test without stopping it, and the fallback avoids dereferencing a
    // result that holds no value. Expecting Value{} therefore still demands a successful lookup.
    static Value ValueOf(const Platform::Result<Value>& result) {
        EXPECT_TRUE(result.ok());
        return result.ok() ? *result : Value{};
    }
};

struct AutomaticCase {
    const char* name;
    KeyInfoPtr key;
    Value expected;
};

void PrintTo(const AutomaticCase& row, std::ostream* out) { *out << row.name; }

class ManagerAutomaticKeyTest : public ManagerKeySourcesTest, public ::testing::WithParamInterface<AutomaticCase> {};

TEST_P(ManagerAutomaticKeyTest, ReadsOnlyRegisteredMembersOfTheNamedComponent) {
    const AutomaticCase& row = GetParam();
    auto& manager = Start({kLevelStarted}, {row.key});
    // A cached value under the same name never stands in for the automatic reading.
    manager.SetKeyValue(Event::Level_Started, row.key->Name, Value{std::int32_t{-1}});

    EXPECT_EQ(ValueOf(manager.getKeyValue(Event::Level_Started, row.key->Name)), row.expected);
    // Session_End is neither the key's event nor an allowed one: an automatic key is found by name
    // and read whatever the event.
    EXPECT_EQ(ValueOf(manager.getKeyValue(Event::Session_End, row.key->Name)), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ManagerAutomaticKeyTest,
                         ::testing::Values(AutomaticCase{"RegisteredField",
                                                         AutoKey(1, "LevelScore", kLevelStarted, KeyValueTypes::Integer,
                                                                 "", "LevelController", "LevelManager", "Score"),
                                                         Value{std::int32_t{42}}},
                                           AutomaticCase{"ReadInItsScene",
                                                         AutoKey(1, "LevelScore", kLevelStarted, KeyValueTypes::Integer,
                                                                 "GameLoader", "LevelController", "LevelManager",
                                                                 "Score"),
                                                         Value{std::int32_t{42}}},
                                           AutomaticCase{"OtherScene",
                                                         AutoKey(1, "LevelScore", kLevelStarted, KeyValueTypes::Integer,
                                                                 "main", "LevelController", "LevelManager", "Score"),
                                                         Value{}},
                                           AutomaticCase{"UnregisteredMember",
                                                         AutoKey(1, "LevelScore", kLevelStarted, KeyValueTypes::Integer,
                                                                 "", "LevelController", "LevelManager", "secret"),
                                                         Value{}},
                                           AutomaticCase{"NoSuchObject",
                                                         AutoKey(1, "LevelScore", kLevelStarted, KeyValueTypes::Integer,
                                                                 "", "Nowhere", "LevelManager", "Score"),
                                                         Value{}},
                                           AutomaticCase{"NoSuchComponent",
                                                         AutoKey(1, "LevelScore", kLevelStarted, KeyValueTypes::Integer,
                                                                 "", "LevelController", "Analytics_Manager", "Score"),
                                                         Value{}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerKeySourcesTest, FailedReadingIsLoggedAndGivesNoValue) {
    auto& manager = Start({kLevelStarted}, {AutoKey(1, "Broken", kLevelStarted, KeyValueTypes::Integer, "",
                                                    "LevelController", "LevelManager", "Broken")});

    EXPECT_EQ(ValueOf(manager.getKeyValue(Event::Level_Started, "Broken")), Value{});
    ASSERT_EQ(log().Entries().size(), 1u);
    EXPECT_EQ(log().Entries()[0].level, Platform::LogLevel::Error);
    EXPECT_EQ(log().Entries()[0].message, "Broken cannot be read now");
}

TEST_F(ManagerKeySourcesTest, TwoAutomaticKeysNamedAlikeLoseTheSnapshot) {
    auto first =
        AutoKey(1, "LevelScore", kLevelStarted, KeyValueTypes::Integer, "", "LevelController", "LevelManager", "Score");
    auto second = AutoKey(2, "LevelScore", 59, KeyValueTypes::Integer, "", "LevelController", "LevelManager", "Score");
    auto& manager = Start({kLevelStarted}, {first, second});

    EXPECT_FALSE(manager.getKeyValue(Event::Level_Started, "LevelScore").ok());
    manager.RegisterEvent(Event::Level_Started);
    Settle(manager);
    EXPECT_FALSE(UploadFileExists());
}

struct BuiltInCase {
    const char* name;
    Event event;
    const char* key;
    Value expected;
};

void PrintTo(const BuiltInCase& row, std::ostream* out) { *out << row.name; }

class ManagerBuiltInKeyTest : public ManagerKeySourcesTest, public ::testing::WithParamInterface<BuiltInCase> {};

TEST_P(ManagerBuiltInKeyTest, ServedOnlyForItsEventAndOtherwiseFromTheCache) {
    const BuiltInCase& row = GetParam();
    // SetData's arguments come back under different keys: 17 as XP, "3" as TimesPlayed, "Classic"
    // as GameMode, "Road" as WayType, and 120, 5 and 6 as the currencies. Currency keys are named
    // by the NameVirtualCurrency fields, so "Gems" reads 120.
    DataManager::SetGameName("Velto Run");
    DataManager::version = "2.0.1";
    DataManager::SetCurrentCharacterName("Rex");
    DataManager::NameVirtualCurrency1 = "Gems";
    DataManager::NameVirtualCurrency2 = "Lifes";
    DataManager::NameVirtualCurrency3 = "Keys";
    DataManager::SetData(17, "3", "Classic", "Road", "Day", "City", 12, 0, 120, 5, 6);
    auto& manager = Start({56, kLevelStarted, 51, 69}, {});
    // Each event gets its own text under the same key, so an answer from the wrong event's cache
    // would show. Session_End gets none, which is why Os gives an empty value there.
    manager.SetKeyValue(Event::Session_Start, row.key, Value{std::string("cached")});
    manager.SetKeyValue(Event::Level_Started, row.key, Value{std::string("cached for level")});
    manager.SetKeyValue(Event::Balance_Change, row.key, Value{std::string("cached for balance")});

    EXPECT_EQ(ValueOf(manager.getKeyValue(row.event, row.key)), row.expected);
}

// A built-in source beats the cache only for its own event: Version gives "2.0.1" for
// Initialization but "cached for level" for Level_Started, and Gems gives 120 for Balance_Change
// but the cached text for Level_Started.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManagerBuiltInKeyTest,
    ::testing::Values(
        BuiltInCase{"Os", Event::Initialization, "Os", Value{std::string("android")}},
        BuiltInCase{"OsForAnotherEvent", Event::Session_Start, "Os", Value{std::string("cached")}},
        BuiltInCase{"OsForAnEventWithoutCache", Event::Session_End, "Os", Value{}},
        BuiltInCase{"SandboxType", Event::Initialization, "SandboxType", Value{std::string("NotSandboxed")}},
        BuiltInCase{"GameName", Event::Initialization, "GameName", Value{std::string("Velto Run")}},
        BuiltInCase{"Version", Event::Initialization, "Version", Value{std::string("2.0.1")}},
        BuiltInCase{"VersionForLevel", Event::Level_Started, "Version", Value{std::string("cached for level")}},
        BuiltInCase{"GameMode", Event::Level_Started, "GameMode", Value{std::string("Classic")}},
        BuiltInCase{"SelectedCar", Event::Level_Started, "SelectedCar", Value{std::string("Rex")}},
        BuiltInCase{"WayType", Event::Level_Started, "WayType", Value{std::string("Road")}},
        BuiltInCase{"TimesPlayed", Event::Level_Started, "TimesPlayed", Value{std::string("3")}},
        BuiltInCase{"GameModeForSession", Event::Session_Start, "GameMode", Value{std::string("cached")}},
        BuiltInCase{"FirstCurrency", Event::Balance_Change, "Gems", Value{std::int32_t{120}}},
        BuiltInCase{"SecondCurrency", Event::Balance_Change, "Lifes", Value{std::int32_t{5}}},
        BuiltInCase{"ThirdCurrency", Event::Balance_Change, "Keys", Value{std::int32_t{6}}},
        BuiltInCase{"Xp", Event::Balance_Change, "XP", Value{std::int32_t{17}}},
        BuiltInCase{"CurrencyForLevel", Event::Level_Started, "Gems", Value{std::string("cached for level")}},
        BuiltInCase{"PlainCachedKey", Event::Balance_Change, "Anything", Value{std::string("cached for balance")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerKeySourcesTest, HandedInValuesAreKeptOnlyForAllowedEventsUntilTheirSnapshot) {
    auto& manager = Start({kNoAd}, {Key(1, KeyValueTypes::String, kNoAd, "Type")});
    manager.SetKeyValue(Event::Session_Start, "Type", Value{std::string("ignored")});
    manager.SetKeyValue(Event::No_Ad, "Type", Value{std::string("first")});
    manager.SetKeyValue(Event::No_Ad, "Type", Value{std::string("Interstitial")});

    const auto& cache = manager.KeySources().CachedKeysValues;
    EXPECT_FALSE(cache.contains(Event::Session_Start));
    ASSERT_TRUE(cache.contains(Event::No_Ad));
    EXPECT_EQ(cache.at(Event::No_Ad).at("Type"), Value{std::string("Interstitial")});

    manager.RegisterEvent(Event::No_Ad);
    Settle(manager);

    // The snapshot empties the event's map but leaves its entry, so at() still finds it and old
    // values cannot reach the next snapshot.
    EXPECT_TRUE(cache.at(Event::No_Ad).empty());
    auto upload = UploadFile();
    ASSERT_EQ(upload.snapshots.size(), 1u);
    EXPECT_EQ(upload.snapshots[0].keys[0].value, Value{std::string("Interstitial")});
}

TEST_F(ManagerKeySourcesTest, HandedInValuesAreDroppedWhileTheServerHasAnalyticsOff) {
    // No_Ad stays in the allowed list, so only the last argument, which turns analytics off, can
    // be why the value is dropped. Start cannot be used, as it leaves that argument out.
    Serve(ControlFile(5, {kNoAd}, false, false), KeysFile({}));
    auto& manager = CreateManager();
    manager.Initialize();
    Settle(manager);

    manager.SetKeyValue(Event::No_Ad, "Type", Value{std::string("Interstitial")});

    EXPECT_TRUE(manager.KeySources().CachedKeysValues.at(Event::No_Ad).empty());
}

}  // namespace
}  // namespace Orvane::Testing
