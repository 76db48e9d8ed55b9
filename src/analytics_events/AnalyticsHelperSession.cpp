// Session and gameplay events: session start and end, level play, pause, restart and exit, the
// level's end state, a rise in experience level, diagnosis notes and received deep links.
#include <array>

#include "orvane/analytics_events/AnalyticsBackends.h"
#include "orvane/analytics_events/AnalyticsHelper.h"
#include "orvane/analytics_events/EventParameters.h"
#include "orvane/analytics_events/FirebaseNames.h"
#include "orvane/core/DataManager.h"
#include "orvane/core/ServicesContext.h"
#include "orvane/platform/engine/Engine.h"

namespace Orvane::Services {

using namespace AnalyticsBackends;

namespace {

// Without an engine the name for Unknown is used, so the session event still carries a sandbox
// type.
std::string SandboxName() {
    auto* engine = Context().engine;
    return Platform::SandboxTypeName(engine ? engine->Sandbox() : Platform::SandboxType::Unknown);
}

// Counts from the start of the engine, not from SessionStart, and gives 0 when there is no engine.
float SecondsSinceStart() {
    auto* engine = Context().engine;
    return engine ? static_cast<float>(engine->RealtimeSinceStartup()) : 0.0f;
}

// The engine analytics service takes 32-bit integers and texts only.
void AddEngineBalanceBlock(Platform::EngineAnalyticsParameters& parameters) {
    // EventParameters fills just the Firebase and AppMetrica lists, so the engine's list is built
    // by hand. The order matches EventParameters::BalanceBlock: three currencies, then XP. A
    // change to one needs the same change in the other.
    parameters.push_back({DataManager::NameVirtualCurrency1, DataManager::GetPlayerVC1()});
    parameters.push_back({DataManager::NameVirtualCurrency2, DataManager::GetPlayerVC2()});
    parameters.push_back({DataManager::NameVirtualCurrency3, DataManager::GetPlayerVC3()});
    parameters.push_back({"XP", DataManager::GetLevelXp()});
}

}  // namespace

void AnalyticsHelper::SessionStart() {
    if (!DataManager::IsFullyInitialized()) return;
    // Set only past the gate, so a call made before the data is initialized leaves the flag as it
    // was.
    IsSessionStarted = true;
    // The sandbox name and the first-run flag are read once, so the snapshot and all three
    // back-ends report the same values.
    const std::string sandbox = SandboxName();
    const bool firstRun = DataManager::IsFirstRun();

    SetSnapshotKey(Formats::AnalyticsEvents::Session_Start, "Version", DataManager::version);
    SetSnapshotKey(Formats::AnalyticsEvents::Session_Start, "Bundle", DataManager::AndroidBundleVersionCode);
    SetSnapshotKey(Formats::AnalyticsEvents::Session_Start, "SandboxType", sandbox);
    SetSnapshotKey(Formats::AnalyticsEvents::Session_Start, "Os", DataManager::Os());
    SetSnapshotKey(Formats::AnalyticsEvents::Session_Start, "FirstRun", firstRun);

    EventParameters parameters;
    parameters.CustomID();
    parameters.Text("Version", DataManager::version);
    parameters.Text("Bundle", DataManager::AndroidBundleVersionCode);
    parameters.Text("SandboxType", sandbox);
    parameters.Text("Os", DataManager::Os());
    parameters.Boolean("FirstRun", firstRun);
    parameters.BalanceBlock();

    // These entries repeat the names and order of the parameters above for the engine's own
    // service. FirstRun is wrapped in std::string so that it goes in as text, in the same "True"
    // or "False" form that Boolean gives the other two.
    Platform::EngineAnalyticsParameters engineParameters{
        {"CustomID", DataManager::OneSignalPlayerId()},
        {"Version", DataManager::version},
        {"Bundle", DataManager::AndroidBundleVersionCode},
        {"SandboxType", sandbox},
        {"Os", DataManager::Os()},
        {"FirstRun", std::string(BooleanText(firstRun))},
    };
    AddEngineBalanceBlock(engineParameters);

    SubmitEngineAnalytics("SessionStart", engineParameters);
    LogFirebase("SessionStart", parameters.firebase);
    ReportAppMetrica("SessionStart", parameters.appMetrica);
    RegisterSnapshot(Formats::AnalyticsEvents::Session_Start);
}

void AnalyticsHelper::SessionEnds() {
    if (!DataManager::IsFullyInitialized()) return;
    // The clock is read anew for the snapshot and for each back-end, so the four lengths of one
    // session end can differ slightly.
    SetSnapshotKey(Formats::AnalyticsEvents::Session_End, "Length", SecondsSinceStart());

    Platform::EngineAnalyticsParameters engineParameters{{"CustomID", DataManager::OneSignalPlayerId()}};
    AddEngineBalanceBlock(engineParameters);
    engineParameters.push_back({"Length", SecondsSinceStart()});

    EventParameters parameters;
    parameters.CustomID();
    // Pushed straight into the lists because the two forms differ: Firebase gets a double and
    // AppMetrica a float, where Real would give both a double. It sits between CustomID and the
    // balances, and both lists must keep that same order.
    parameters.firebase.push_back({"Length", static_cast<double>(SecondsSinceStart())});
    parameters.appMetrica.push_back({"Length", SecondsSinceStart()});
    parameters.BalanceBlock();

    SubmitEngineAnalytics("SessionEnd", engineParameters);
    LogFirebase("SessionEnd", parameters.firebase);
    ReportAppMetrica("SessionEnd", parameters.appMetrica);
    RegisterSnapshot(Formats::AnalyticsEvents::Session_End);
}

// One method serves Play, Pause, Restart and Home. The text of EventName is both the name sent to
// the back-ends and the selector for the snapshot event, so the comparisons are exact and
// case-sensitive.
void AnalyticsHelper::RecordPlay(const std::string& EventName, std::int32_t SourceScreen) {
    if (!DataManager::IsFullyInitialized()) return;

    // Level_Started is the starting value and so covers "Play". Any other unlisted name also puts
    // its keys there and is logged to the back-ends under its own name, but registers no snapshot
    // at the end.
    Formats::AnalyticsEvents keysEvent = Formats::AnalyticsEvents::Level_Started;
    if (EventName == "Pause")
        keysEvent = Formats::AnalyticsEvents::Level_Paused;
    else if (EventName == "Restart")
        keysEvent = Formats::AnalyticsEvents::Level_Restarted;
    else if (EventName == "Home")
        keysEvent = Formats::AnalyticsEvents::Level_Exit;

    // Only a restart or an exit to home has a screen it came from; for the other events
    // SourceScreen is ignored.
    const bool hasSource = EventName == "Restart" || EventName == "Home";
    // The same number is read through a different enum for each event, so a SourceScreen value has
    // a meaning only together with EventName. For Play and Pause the name is worked out too but
    // not used.
    const std::string sourceName = EventName == "Restart" ? NameOf(static_cast<RestartEventSources>(SourceScreen))
                                                          : NameOf(static_cast<HomeEventSources>(SourceScreen));

    // The snapshot stores the source as its number, while the back-ends below get its name.
    if (hasSource) SetSnapshotKey(keysEvent, "SourceScreen", SourceScreen);
    SetSnapshotKey(keysEvent, "TimesPlayed", DataManager::GetTimesPlayed());
    SetSnapshotKey(keysEvent, "GameMode", DataManager::GetMode());
    SetSnapshotKey(keysEvent, "WayType", DataManager::GetWay());
    SetSnapshotKey(keysEvent, "Environment", DataManager::GetEnvironmentType());
    SetSnapshotKey(keysEvent, "TimeType", DataManager::GetTimeType());
    // GameMode, miniLevelMode and GamePlayType all carry the same mode value, in the snapshot and
    // in the back-end parameters.
    SetSnapshotKey(keysEvent, "miniLevelMode", DataManager::GetMode());
    SetSnapshotKey(keysEvent, "GamePlayType", DataManager::GetMode());
    // The crash count goes into the snapshot alone and is left out for Play; the parameters built
    // below do not contain it.
    if (EventName != "Play") SetSnapshotKey(keysEvent, "CrashCount", DataManager::GetCrashCount());
    SetSnapshotKey(keysEvent, "SelectedCar", DataManager::CurrentCharacterName());
    SetSnapshotKey(keysEvent, "LevelNumber", DataManager::GetLevelNumber());

    EventParameters parameters;
    parameters.Text("TimesPlayed", DataManager::GetTimesPlayed());
    parameters.Text("GameMode", DataManager::GetMode());
    parameters.Text("WayType", DataManager::GetWay());
    parameters.CustomID();
    parameters.BalanceBlock();
    if (hasSource) parameters.Text("SourceScreen", sourceName);
    parameters.Text("Environment", DataManager::GetEnvironmentType());
    parameters.Text("TimeType", DataManager::GetTimeType());
    parameters.Text("miniLevelMode", DataManager::GetMode());
    parameters.Text("GamePlayType", DataManager::GetMode());
    parameters.Text("SelectedCar", DataManager::CurrentCharacterName());
    parameters.Integer("LevelNumber", DataManager::GetLevelNumber());

    // The back-ends see the caller's word, so an exit is "Home" there and Level_Exit in the
    // snapshot.
    LogFirebase(EventName, parameters.firebase);
    ReportAppMetrica(EventName, parameters.appMetrica);

    // This must pick the same event as the selection at the top. If the two differed, the keys
    // would be set under one event and another would be registered.
    if (EventName == "Play")
        RegisterSnapshot(Formats::AnalyticsEvents::Level_Started);
    else if (EventName == "Home")
        RegisterSnapshot(Formats::AnalyticsEvents::Level_Exit);
    else if (EventName == "Restart")
        RegisterSnapshot(Formats::AnalyticsEvents::Level_Restarted);
    else if (EventName == "Pause")
        RegisterSnapshot(Formats::AnalyticsEvents::Level_Paused);
}

// Reports a finished level, whether won or lost: isCompleted becomes EndState, a boolean in the
// snapshot and "True" or "False" text at the back-ends.
void AnalyticsHelper::RecordLevelState(bool isCompleted) {
    // The counters are refreshed even when the gate is closed.
    DataManager::UpdateData();
    if (!DataManager::IsFullyInitialized()) return;

    constexpr auto event = Formats::AnalyticsEvents::Level_Finished;
    SetSnapshotKey(event, "TimesPlayed", DataManager::GetTimesPlayed());
    SetSnapshotKey(event, "GameMode", DataManager::GetMode());
    SetSnapshotKey(event, "WayType", DataManager::GetWay());
    SetSnapshotKey(event, "Environment", DataManager::GetEnvironmentType());
    SetSnapshotKey(event, "TimeType", DataManager::GetTimeType());
    SetSnapshotKey(event, "EndState", isCompleted);
    SetSnapshotKey(event, "CrashCount", DataManager::GetCrashCount());
    SetSnapshotKey(event, "SelectedCar", DataManager::CurrentCharacterName());

    EventParameters parameters;
    parameters.Text("TimesPlayed", DataManager::GetTimesPlayed());
    parameters.Text("GameMode", DataManager::GetMode());
    parameters.Text("WayType", DataManager::GetWay());
    parameters.Text("Environment", DataManager::GetEnvironmentType());
    parameters.Text("TimeType", DataManager::GetTimeType());
    parameters.Boolean("EndState", isCompleted);
    parameters.Text("SelectedCar", DataManager::CurrentCharacterName());
    // Here the back-ends do get the crash count, which RecordPlay keeps to the snapshot.
    parameters.Integer("CrashCount", DataManager::GetCrashCount());
    parameters.CustomID();
    parameters.BalanceBlock();
    parameters.Integer("LevelNumber", DataManager::GetLevelNumber());

    // Set apart from the other keys, but still ahead of RegisterSnapshot, as each key of this
    // event has to be.
    SetSnapshotKey(event, "LevelNumber", DataManager::GetLevelNumber());
    LogFirebase("LevelState", parameters.firebase);
    ReportAppMetrica("LevelState", parameters.appMetrica);
    RegisterSnapshot(event);
}

void AnalyticsHelper::LevelUP(std::int32_t currentXPLevel) {
    if (!DataManager::IsFullyInitialized()) return;

    EventParameters parameters;
    // The predefined Firebase event and parameter names are used for both back-ends, so AppMetrica
    // receives "level_up" as well.
    parameters.Integer(FirebaseNames::ParameterLevel, currentXPLevel);
    parameters.Text(FirebaseNames::ParameterCharacter, DataManager::CurrentCharacterName());
    LogFirebase(FirebaseNames::EventLevelUp, parameters.firebase);
    ReportAppMetrica(FirebaseNames::EventLevelUp, parameters.appMetrica);

    // This event sets its snapshot keys only after the back-ends have it.
    SetSnapshotKey(Formats::AnalyticsEvents::Level_Up, "NewXPLevel", currentXPLevel);
    // The same character name that went out as the character parameter is stored under
    // CurrentVehicle in the snapshot.
    SetSnapshotKey(Formats::AnalyticsEvents::Level_Up, "CurrentVehicle", DataManager::CurrentCharacterName());
    RegisterSnapshot(Formats::AnalyticsEvents::Level_Up);
}

void AnalyticsHelper::DiagnoseIssue(DiagnosingIssues Issue) {
    // No gate: the push service reports the first push player id before start-up has finished.
    SetSnapshotKey(Formats::AnalyticsEvents::Diagnose, "ID", static_cast<std::int32_t>(Issue));

    EventParameters parameters;
    // The back-ends get the issue's name and the snapshot its number, so renumbering the enum
    // changes what snapshots mean. With no gate in front, CustomID may still be empty at this
    // point.
    parameters.Text("ID", NameOf(Issue));
    parameters.CustomID();
    LogFirebase("Diagnose", parameters.firebase);
    ReportAppMetrica("Diagnose", parameters.appMetrica);
    RegisterSnapshot(Formats::AnalyticsEvents::Diagnose);
}

void AnalyticsHelper::DeepLinkReceived(const std::map<std::string, std::string>& _params) {
    if (!DataManager::IsFullyInitialized()) return;

    // Pairs the name an event field is sent under with the key looked up in the link; the lookup
    // is case-sensitive, so a link key "Group" would not be found.
    struct Field {
        const char* name;
        const char* linkKey;
    };
    constexpr std::array<Field, 4> fields{
        {{"Group", "group"}, {"Platform", "platform"}, {"Adset", "adset"}, {"Ad", "ad"}}};

    EventParameters parameters;
    for (const auto& field : fields) {
        // All four fields are sent every time. A link with just group=a gives Group "a" and empty
        // text for Platform, Adset and Ad; keys outside the table are ignored.
        const auto found = _params.find(field.linkKey);
        const std::string value = found == _params.end() ? std::string() : found->second;
        SetSnapshotKey(Formats::AnalyticsEvents::DeepLink_Received, field.name, value);
        parameters.Text(field.name, value);
    }
    parameters.CustomID();
    LogFirebase("DeepLinkReceived", parameters.firebase);
    ReportAppMetrica("DeepLinkReceived", parameters.appMetrica);
    RegisterSnapshot(Formats::AnalyticsEvents::DeepLink_Received);
}

}  // namespace Orvane::Services
