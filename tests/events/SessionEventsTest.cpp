// Session and gameplay events: session start and end, level play, pause, restart and exit, the
// level's end state, level-up, diagnosis notes and deep links, as every back-end receives them.
#include <gtest/gtest.h>

#include "FacadeFixture.h"

namespace Orvane::Testing {
namespace {

using Formats::KeyValueTypes;
using Services::DataManager;

// Plays a table of events through the analytics helper and compares what the recording back-ends
// received with the expected values. One EventCase holds the call to make and the event name,
// parameters, snapshot event and snapshot keys it should produce; builder functions fill in cases
// that differ in a few values. The manager has to be started with the case's event and keys before
// the call, as the snapshot is compared too. Two further fixtures cover outcomes that depend on
// elapsed time, on the start-up gate or on an earlier call.
class SessionEventsTest : public FacadeFixture, public ::testing::WithParamInterface<EventCase> {};

TEST_P(SessionEventsTest, RecordsOnEveryBackEnd) {
    const EventCase& c = GetParam();
    StartManager(c.snapshotEvent, c.keys);
    c.record();
    ExpectRecorded(c);
    // No session or gameplay event goes to Crashlytics or IronSource analytics.
    EXPECT_TRUE(recording.crashlytics.lines.empty());
    EXPECT_TRUE(recording.ironSource.purchases.empty());
    EXPECT_TRUE(recording.ironSource.impressions.empty());
}

// The level values of the data store as RecordPlay sends them, around the optional source.
Params PlayParameters(std::optional<std::string> sourceScreen) {
    // The list is split here because the source belongs between the balance and the level values,
    // not at the end.
    Params before = Join({{Text("TimesPlayed", "Third"), Text("GameMode", "Classic"), Text("WayType", "Forward")},
                          CustomID(),
                          Balance()});
    // Without a source the parameter is left out altogether, while PlayKeys keeps its key and
    // marks it unset.
    if (sourceScreen) before.push_back(Text("SourceScreen", *sourceScreen));
    return Join({before,
                 {Text("Environment", "Forest"), Text("TimeType", "Day"), Text("miniLevelMode", "Classic"),
                  Text("GamePlayType", "Classic"), Text("SelectedCar", "Baker"), Int("LevelNumber", 12)}});
}

// The list has eleven entries whatever the arguments, since an absent source or crash count
// becomes an unset Integer key instead of dropping out. The source goes in as its number, not as
// the text PlayParameters uses: a restart with source 0 expects Integer 0 here and the text
// Rewards there.
std::vector<SnapshotKey> PlayKeys(std::optional<std::int32_t> sourceScreen, bool crashCount) {
    return {sourceScreen ? IntKey("SourceScreen", *sourceScreen) : UnsetKey("SourceScreen", KeyValueTypes::Integer),
            TextKey("TimesPlayed", "Third"),
            TextKey("GameMode", "Classic"),
            TextKey("WayType", "Forward"),
            TextKey("Environment", "Forest"),
            TextKey("TimeType", "Day"),
            TextKey("miniLevelMode", "Classic"),
            TextKey("GamePlayType", "Classic"),
            crashCount ? IntKey("CrashCount", 2) : UnsetKey("CrashCount", KeyValueTypes::Integer),
            TextKey("SelectedCar", "Baker"),
            IntKey("LevelNumber", 12)};
}

// The expected source follows sourceName, not source. RecordPlay gets the number either way, so
// the Play case passes 5 without a name and expects neither a SourceScreen parameter nor a set
// key.
EventCase PlayCase(std::string label, std::string eventName, std::int32_t source, std::optional<std::string> sourceName,
                   std::optional<Event> registered, bool crashCount) {
    std::optional<std::int32_t> sourceKey;
    if (sourceName) sourceKey = source;
    // eventName is used twice, in the action and as the expected name, so it is copied into the
    // lambda; moving it there would leave the expected name without its text.
    return EventCase{std::move(label), [eventName, source] { AnalyticsHelper::RecordPlay(eventName, source); },
                     eventName,        PlayParameters(sourceName),
                     registered,       PlayKeys(sourceKey, crashCount)};
}

const Platform::EngineAnalyticsParameters kEngineBalance{{"Gems", 120}, {"Lifes", 5}, {"Stars", 7}, {"XP", 3}};

// The session start as each back-end receives it, for one sandbox state and first-run flag.
EventCase SessionStartCase(std::string label, Platform::SandboxType sandbox, bool firstRun) {
    const std::string sandboxName = Platform::SandboxTypeName(sandbox);
    // The flag takes two forms: the words True or False in the parameters and the engine map, but
    // a real boolean in the snapshot key.
    const std::string firstRunText = firstRun ? "True" : "False";
    Platform::EngineAnalyticsParameters engineMap{{"CustomID", kPlayerId}, {"Version", "1.3.9"},
                                                  {"Bundle", "21082008"},  {"SandboxType", sandboxName},
                                                  {"Os", "android"},       {"FirstRun", firstRunText}};
    engineMap.insert(engineMap.end(), kEngineBalance.begin(), kEngineBalance.end());
    return EventCase{std::move(label),
                     [sandbox, firstRun] {
                         // Both settings are made inside the action because the test framework
                         // builds the table's values before a test's fixture exists. Made in the
                         // builder itself, they would act too early, and later cases would
                         // overwrite earlier ones.
                         Services::Context().engine->SetSandbox(sandbox);
                         DataManager::SetIsFirstRun(firstRun);
                         AnalyticsHelper::SessionStart();
                     },
                     "SessionStart",
                     Join({CustomID(),
                           {Text("Version", "1.3.9"), Text("Bundle", "21082008"), Text("SandboxType", sandboxName),
                            Text("Os", "android"), Text("FirstRun", firstRunText)},
                           Balance()}),
                     Event::Session_Start,
                     {TextKey("Version", "1.3.9"), TextKey("Bundle", "21082008"), TextKey("SandboxType", sandboxName),
                      TextKey("Os", "android"), BoolKey("FirstRun", firstRun)},
                     engineMap};
}

// A diagnosis as each back-end receives it; it records whether or not start-up has finished.
EventCase DiagnoseCase(std::string label, std::int32_t issue, std::string name, bool fullyInitialized) {
    // The parameter carries the issue's name and the snapshot key its number: issue 1 is expected
    // as the text FetchingOneSignalUserID and as Integer 1. For issue 13 the expected name is just
    // its digits.
    return EventCase{std::move(label),
                     [issue, fullyInitialized] {
                         DataManager::SetIsFullyInitialized(fullyInitialized);
                         AnalyticsHelper::DiagnoseIssue(static_cast<AnalyticsHelper::DiagnosingIssues>(issue));
                     },
                     "Diagnose",
                     Join({{Text("ID", std::move(name))}, CustomID()}),
                     Event::Diagnose,
                     {IntKey("ID", issue)}};
}

// Source numbers depend on the event name: 0 is Rewards for Restart but Pause for Home, and 1 is
// the reverse. Where a number has no name its digits are expected, as with 13 for Restart and 2
// for Home. LevelStateLost sets up EndState as its only key, though its parameters are listed in
// full. Deep-link keys are matched in lower case, so an absent or capitalised key gives an empty
// text, not a missing parameter.
INSTANTIATE_TEST_SUITE_P(
    Operations, SessionEventsTest,
    ::testing::Values(
        SessionStartCase("SessionStartFirstRunNotSandboxed", Platform::SandboxType::NotSandboxed, true),
        SessionStartCase("SessionStartLaterRunUnknownSandbox", Platform::SandboxType::Unknown, false),
        SessionStartCase("SessionStartSandboxed", Platform::SandboxType::Sandboxed, false),
        SessionStartCase("SessionStartSandboxBroken", Platform::SandboxType::SandboxBroken, true),
        PlayCase("PlayWithoutSourceOrCrashCount", "Play", 5, std::nullopt, Event::Level_Started, false),
        PlayCase("Pause", "Pause", 3, std::nullopt, Event::Level_Paused, true),
        PlayCase("RestartFromRewards", "Restart", 0, "Rewards", Event::Level_Restarted, true),
        PlayCase("RestartFromPause", "Restart", 1, "Pause", Event::Level_Restarted, true),
        PlayCase("RestartFromNetwork1", "Restart", 2, "Network1", Event::Level_Restarted, true),
        PlayCase("RestartFromNetwork2", "Restart", 3, "Network2", Event::Level_Restarted, true),
        PlayCase("RestartFromCards", "Restart", 4, "Cards", Event::Level_Restarted, true),
        PlayCase("RestartFromBlueprints", "Restart", 5, "Blueprints", Event::Level_Restarted, true),
        PlayCase("RestartFromDailyChallenge", "Restart", 6, "DailyChallenge", Event::Level_Restarted, true),
        PlayCase("RestartFromUnnamedSource", "Restart", 13, "13", Event::Level_Restarted, true),
        PlayCase("HomeFromPause", "Home", 0, "Pause", Event::Level_Exit, true),
        PlayCase("HomeFromRewards", "Home", 1, "Rewards", Event::Level_Exit, true),
        PlayCase("HomeFromUnnamedSource", "Home", 2, "2", Event::Level_Exit, true),
        PlayCase("LowerCasePlayRegistersNothing", "play", 0, std::nullopt, std::nullopt, true),
        EventCase{"LevelStateWon",
                  [] { AnalyticsHelper::RecordLevelState(true); },
                  "LevelState",
                  Join({{Text("TimesPlayed", "Third"), Text("GameMode", "Classic"), Text("WayType", "Forward"),
                         Text("Environment", "Forest"), Text("TimeType", "Day"), Text("EndState", "True"),
                         Text("SelectedCar", "Baker"), Int("CrashCount", 2)},
                        CustomID(),
                        Balance(),
                        {Int("LevelNumber", 12)}}),
                  Event::Level_Finished,
                  {TextKey("TimesPlayed", "Third"), TextKey("GameMode", "Classic"), TextKey("WayType", "Forward"),
                   TextKey("Environment", "Forest"), TextKey("TimeType", "Day"), BoolKey("EndState", true),
                   IntKey("CrashCount", 2), TextKey("SelectedCar", "Baker"), IntKey("LevelNumber", 12)}},
        EventCase{"LevelStateLost",
                  [] { AnalyticsHelper::RecordLevelState(false); },
                  "LevelState",
                  Join({{Text("TimesPlayed", "Third"), Text("GameMode", "Classic"), Text("WayType", "Forward"),
                         Text("Environment", "Forest"), Text("TimeType", "Day"), Text("EndState", "False"),
                         Text("SelectedCar", "Baker"), Int("CrashCount", 2)},
                        CustomID(),
                        Balance(),
                        {Int("LevelNumber", 12)}}),
                  Event::Level_Finished,
                  {BoolKey("EndState", false)}},
        EventCase{"LevelUP",
                  [] { AnalyticsHelper::LevelUP(4); },
                  "level_up",
                  {Int("level", 4), Text("character", "Baker")},
                  Event::Level_Up,
                  {IntKey("NewXPLevel", 4), TextKey("CurrentVehicle", "Baker")}},
        DiagnoseCase("DiagnoseFetchingPlayerId", 1, "FetchingOneSignalUserID", true),
        DiagnoseCase("DiagnoseBeforeStartUpHasFinished", 1, "FetchingOneSignalUserID", false),
        DiagnoseCase("DiagnoseNone", 0, "none", true), DiagnoseCase("DiagnoseUnnamedIssue", 13, "13", true),
        EventCase{"DeepLinkWithMissingKeys",
                  [] { AnalyticsHelper::DeepLinkReceived({{"group", "g1"}, {"ad", "a7"}}); },
                  "DeepLinkReceived",
                  Join({{Text("Group", "g1"), Text("Platform", ""), Text("Adset", ""), Text("Ad", "a7")}, CustomID()}),
                  Event::DeepLink_Received,
                  {TextKey("Group", "g1"), TextKey("Platform", ""), TextKey("Adset", ""), TextKey("Ad", "a7")}},
        EventCase{
            "DeepLinkWithCapitalisedKeys",
            [] { AnalyticsHelper::DeepLinkReceived({{"Group", "G"}, {"Platform", "P"}, {"Adset", "S"}, {"Ad", "A"}}); },
            "DeepLinkReceived",
            Join({{Text("Group", ""), Text("Platform", ""), Text("Adset", ""), Text("Ad", "")}, CustomID()}),
            Event::DeepLink_Received,
            {TextKey("Group", ""), TextKey("Platform", ""), TextKey("Adset", ""), TextKey("Ad", "")}}),
    CaseName);

class SessionEndTest : public FacadeFixture {};

TEST_F(SessionEndTest, LengthIsADoubleOnFirebaseAndASingleFloatElsewhere) {
    StartManager(Event::Session_End, {FloatKey("Length", 0)});
    RunFor(2.5);
    // Read right before SessionEnds with no frame in between, so that both see the same clock
    // value. The comparisons below are exact, and time passing here could make them fail.
    const float length = static_cast<float>(engine->RealtimeSinceStartup());
    AnalyticsHelper::SessionEnds();

    const auto firebase = recording.firebase.Events();
    ASSERT_EQ(firebase.size(), 1u);
    EXPECT_EQ(firebase[0].call.name, "SessionEnd");
    // Firebase is expected to get the single float widened to a double, not the clock's own
    // double: a reading of 0.1 would arrive as about 0.10000000149. Comparing with the unrounded
    // reading would fail for lengths a float cannot hold exactly.
    EXPECT_EQ(firebase[0].call.parameters,
              FirebaseForm(Join({CustomID(), {Real("Length", static_cast<double>(length))}, Balance()})));

    ASSERT_EQ(recording.appMetrica.events.size(), 1u);
    Platform::AppMetricaMap appMetrica = AppMetricaForm(Join({CustomID(), Balance()}));
    // Index 1 gives the length the same place as in the Firebase list. It is added by hand to stay
    // a float, as the Real parameter above carries a double.
    appMetrica.insert(appMetrica.begin() + 1, Platform::AppMetricaParameter{"Length", length});
    EXPECT_EQ(recording.appMetrica.events[0].call.parameters, appMetrica);

    // The engine analytics map puts the length last.
    ASSERT_EQ(recording.engineAnalytics.events.size(), 1u);
    Platform::EngineAnalyticsParameters engineMap{{"CustomID", kPlayerId}};
    engineMap.insert(engineMap.end(), kEngineBalance.begin(), kEngineBalance.end());
    engineMap.push_back({"Length", length});
    EXPECT_EQ(recording.engineAnalytics.events[0].call, (Sim::NamedEngineAnalyticsEvent{"SessionEnd", engineMap}));
    // Dispatch order: engine analytics, Firebase, AppMetrica.
    EXPECT_LT(recording.engineAnalytics.events[0].sequence, firebase[0].sequence);
    EXPECT_LT(firebase[0].sequence, recording.appMetrica.events[0].sequence);

    const auto snapshots = Snapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    // Key 1 is the first key given to StartManager. Player id and balance are absent because
    // Length is the only key set up for this event.
    EXPECT_EQ(snapshots[0].keys,
              (std::vector<Formats::DecodedKeyValue>{{1, Platform::Value{length}, KeyValueTypes::Float}}));
    EXPECT_FALSE(AnalyticsHelper::IsSessionStarted);
}

TEST_F(SessionEndTest, SessionStartMarksTheSessionStartedOnlyWhenItRecords) {
    StartManager(std::nullopt, {});
    // The closed gate comes first, so a later true can only stem from the second call. In the
    // other order the flag would already be true and show nothing about the gate.
    DataManager::SetIsFullyInitialized(false);
    AnalyticsHelper::SessionStart();
    EXPECT_FALSE(AnalyticsHelper::IsSessionStarted);
    DataManager::SetIsFullyInitialized(true);
    AnalyticsHelper::SessionStart();
    EXPECT_TRUE(AnalyticsHelper::IsSessionStarted);
}

class GameplayTest : public FacadeFixture {};

TEST_F(GameplayTest, LowerCasePlaySetsItsKeysForLevelStarted) {
    StartManager(Event::Level_Started, {IntKey("CrashCount", 2), IntKey("LevelNumber", 12)});
    // This spelling registers no event, so no snapshot may appear, yet the call still fills in the
    // values of the two Level_Started keys set up above.
    AnalyticsHelper::RecordPlay("play", 0);
    EXPECT_TRUE(Snapshots().empty());
    // The next Level_Started snapshot takes what the lower-case event left in its cache.
    manager->RegisterEvent(Event::Level_Started);
    const auto snapshots = Snapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    // Keys are numbered from 1 in the order given to StartManager: key 1 is CrashCount with the
    // value 2, and key 2 is LevelNumber with the value 12.
    EXPECT_EQ(snapshots[0].keys,
              (std::vector<Formats::DecodedKeyValue>{{1, Platform::Value{std::int32_t{2}}, KeyValueTypes::Integer},
                                                     {2, Platform::Value{std::int32_t{12}}, KeyValueTypes::Integer}}));
}

TEST_F(GameplayTest, LevelStateRefreshesTheDataStoreEvenWithTheGateClosed) {
    StartManager(std::nullopt, {});
    int refreshes = 0;
    // The lambda refers to a local counter, so it must not run once the test has returned; the
    // assignment further down replaces it before then.
    DataManager::SetData_Actioin = [&refreshes] { ++refreshes; };
    DataManager::SetIsFullyInitialized(false);
    AnalyticsHelper::RecordLevelState(false);
    // The refresh does not wait for the gate: it is counted once although the closed gate keeps
    // the event from being sent. Moving it behind the gate check would leave the count at 0.
    EXPECT_EQ(refreshes, 1);
    ExpectNothingSent();

    // With the gate open the event carries what the refresh just stored.
    DataManager::SetData_Actioin = [] {
        // Level 44 differs from the 12 that the other cases expect, so an event that took its
        // values before the refresh would be noticed.
        DataManager::SetData(3, "Third", "Classic", "Forward", "Day", "Forest", 44, 2, 120, 5, 7);
    };
    DataManager::SetIsFullyInitialized(true);
    AnalyticsHelper::RecordLevelState(true);
    const auto firebase = recording.firebase.Events();
    ASSERT_EQ(firebase.size(), 1u);
    // LevelNumber is the last parameter of a level state event, which is why back() finds it.
    // Firebase holds the integer in 64 bits, so the expected value needs that type too.
    EXPECT_EQ(firebase[0].call.parameters.back(), (Platform::FirebaseParameter{"LevelNumber", std::int64_t{44}}));
}

}  // namespace
}  // namespace Orvane::Testing
