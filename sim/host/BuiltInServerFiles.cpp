/*
 * Writes the two JSON files from one table, Keys(), so that the key ids listed under an event in
 * one file are the ids described in the other. The automatic key stands outside the table and is
 * added by hand in both methods. Both build their text afresh on each call and share no changing
 * state.
 */
#include "sim/host/BuiltInServerFiles.h"

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace Orvane::Sim {

namespace {

using nlohmann::json;

// Key value encodings of the keys-indices file.
constexpr int kBool = 1;
constexpr int kInteger = 5;
constexpr int kFloat = 6;
constexpr int kString = 9;

// One row ties a key id to a parameter name, an event and a value type. A name used by several
// events has a row and an id for each: LevelNumber is 1 for event 58, 5 for event 59 and 13 for
// event 67.
struct BuiltInKey {
    int id;
    const char* name;
    int eventId;
    int type;
};

// Server event ids: 51 Balance_Change, 52 Item_Purchased, 56 Initialization, 58 Level_Started,
// 59 Level_Finished, 62 Ad_Watched, 63 No_Ad, 67 Level_Restarted, 69 Session_Start,
// 70 Session_End, 80 Diagnose.
const std::vector<BuiltInKey>& Keys() {
    // Ids 1 to 27 are taken here and 28 by kAutoLevelKey, so a new row needs an id above these.
    static const std::vector<BuiltInKey> keys{
        {1, "LevelNumber", 58, kInteger},  {2, "GameMode", 58, kString},       {3, "SelectedCar", 58, kString},
        {4, "TimesPlayed", 58, kString},   {5, "LevelNumber", 59, kInteger},   {6, "EndState", 59, kBool},
        {7, "SelectedCar", 59, kString},   {8, "CrashCount", 59, kInteger},    {9, "Type", 62, kString},
        {10, "Amount", 62, kInteger},      {11, "Type", 63, kString},          {12, "Reason", 63, kString},
        {13, "LevelNumber", 67, kInteger}, {14, "SourceScreen", 67, kInteger}, {15, "Version", 69, kString},
        {16, "Bundle", 69, kString},       {17, "FirstRun", 69, kBool},        {18, "Os", 69, kString},
        {19, "Length", 70, kFloat},        {20, "Gems", 51, kInteger},         {21, "Lifes", 51, kInteger},
        {22, "XP", 51, kInteger},          {23, "item", 52, kString},          {24, "ID", 80, kInteger},
        {25, "GameName", 56, kString},     {26, "Version", 56, kString},       {27, "Os", 56, kString},
    };
    return keys;
}

// The automatic key: the level controller's current level, read by name in the main scene.
constexpr int kAutoLevelKey = 28;

}  // namespace

std::string BuiltInServerFiles::ControlParametersJson(int id) {
    json events = json::array();
    // A row of Keys() with an event id absent from this list would still be described in the keys
    // file, but no event here would name it.
    for (int eventId : {51, 52, 56, 58, 59, 62, 63, 67, 69, 70, 80}) {
        json keys = json::array();
        for (const auto& key : Keys())
            if (key.eventId == eventId) keys.push_back(key.id);
        // Event 59 therefore ends up with the keys 5, 6, 7, 8 and 28.
        if (eventId == 59) keys.push_back(kAutoLevelKey);
        events.push_back({{"event_id", eventId}, {"keys", keys}});
    }
    return json{{"id", id},
                {"analytics_enabled", true},
                {"attach_balances", true},
                {"track_ui", false},
                {"android_enabled", true},
                {"ios_enabled", false},
                {"regular_snapshot_interval", 0},
                {"regular_snapshot_event_id", 0},
                {"events", events}}
        .dump();
}

std::string BuiltInServerFiles::KeysIndicesJson() {
    json keys = json::array();
    for (const auto& key : Keys())
        keys.push_back({{"id", key.id},
                        {"auto", false},
                        {"scene", ""},
                        {"object", ""},
                        {"component", ""},
                        {"property", ""},
                        {"type", key.type},
                        {"event_id", key.eventId},
                        {"name", key.name}});
    // Table rows leave scene, object, component and property empty; this entry fills them in. Its
    // event id has to stay the one ControlParametersJson singles out.
    keys.push_back({{"id", kAutoLevelKey},
                    {"auto", true},
                    {"scene", "main"},
                    {"object", "Level"},
                    {"component", "LevelController"},
                    {"property", "CurrentLevel"},
                    {"type", kInteger},
                    {"event_id", 59},
                    {"name", "CurrentLevel"}});
    // 2026-01-01T00:00:00 in 100 ns ticks since 0001-01-01.
    const std::int64_t timestampTicks = 639029088000000000;
    return json{{"timestamp_ticks", timestampTicks}, {"keys", keys}}.dump();
}

}  // namespace Orvane::Sim
