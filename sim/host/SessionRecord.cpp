/*
 * Builds a session's tallies from recorded analytics calls and carries them through JSON and back.
 * CountEvents picks events by name and reads their typed parameters through the small lookups
 * above it; ToJson and Parse must agree on every key, since Parse refuses a record that lacks one.
 * CountEvents adds to what the record already holds, so running it twice over the same recording
 * doubles the counts.
 */
#include "sim/host/SessionRecord.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "sim/sdk/RecordingAnalytics.h"

namespace Orvane::Sim {

using json = nlohmann::json;

namespace {

// The result points into the given map, so it is valid only while that map lives unchanged; null
// means no parameter has the name. The first match wins.
const Platform::AppMetricaValue* ParameterOf(const Platform::AppMetricaMap& parameters, const std::string& name) {
    for (const auto& p : parameters)
        if (p.name == name) return &p.value;
    return nullptr;
}

// A missing parameter and one that is not text both give an empty string, so a WatchAd without a
// Type is counted under the empty name.
std::string TextOf(const Platform::AppMetricaMap& parameters, const std::string& name) {
    const auto* value = ParameterOf(parameters, name);
    const auto* text = value ? std::get_if<std::string>(value) : nullptr;
    return text ? *text : "";
}

// Accepts the three numeric alternatives and widens them to double. Text is not converted, even
// when it spells a number.
std::optional<double> NumberOf(const Platform::AppMetricaMap& parameters, const std::string& name) {
    const auto* value = ParameterOf(parameters, name);
    if (!value) return std::nullopt;
    if (const auto* i = std::get_if<std::int32_t>(value)) return *i;
    if (const auto* f = std::get_if<float>(value)) return *f;
    if (const auto* d = std::get_if<double>(value)) return *d;
    return std::nullopt;
}

}  // namespace

void SessionRecord::CountEvents(const RecordingAnalytics& recording) {
    for (const auto& recorded : recording.appMetrica.events) {
        const auto& event = recorded.call;
        if (event.name == "Play") {
            // The map creates a level's tally at zero on first mention, so a level can have an end
            // without a recorded start.
            if (auto level = NumberOf(event.parameters, "LevelNumber")) ++levels[static_cast<int>(*level)].starts;
        } else if (event.name == "LevelState") {
            if (auto level = NumberOf(event.parameters, "LevelNumber")) {
                LevelTally& tally = levels[static_cast<int>(*level)];
                // Only the exact text "True" is a win; any other value, or none, counts as a loss.
                ++(TextOf(event.parameters, "EndState") == "True" ? tally.wins : tally.losses);
            }
        } else if (event.name == "WatchAd") {
            ++adsWatched[TextOf(event.parameters, "Type")];
        } else if (event.name == "NoAd") {
            ++adsRefused[TextOf(event.parameters, "Type")][TextOf(event.parameters, "Reason")];
        } else if (event.name == "SessionEnd") {
            // Each event is rounded before it is added: a Length of 12.3456 seconds adds 12346
            // milliseconds. Infinities and NaN are skipped because llround has no defined result
            // for them.
            if (auto length = NumberOf(event.parameters, "Length"); length && std::isfinite(*length))
                lengthMilliseconds += std::llround(*length * 1000);
        }
    }
}

std::string SessionRecord::ToJson() const {
    json levelsJson = json::object();
    for (const auto& [level, tally] : levels)
        levelsJson[std::to_string(level)] = {{"starts", tally.starts}, {"wins", tally.wins}, {"losses", tally.losses}};
    json root = {{"playerId", playerId},
                 {"lengthMilliseconds", lengthMilliseconds},
                 {"levels", levelsJson},
                 {"adsWatched", adsWatched},
                 {"adsRefused", adsRefused},
                 {"snapshotsRegistered", snapshotsRegistered},
                 {"snapshotsWaiting", snapshotsWaiting},
                 {"timeline", timeline}};
    if (adsWatched.empty()) root["adsWatched"] = json::object();
    if (adsRefused.empty()) root["adsRefused"] = json::object();
    return root.dump();
}

Platform::Result<SessionRecord> SessionRecord::Parse(const std::string& jsonText) {
    const json root = json::parse(jsonText, nullptr, false);
    if (!root.is_object()) return Platform::MakeError("session record is not a JSON object");
    SessionRecord record;
    // A missing key, a wrong type or a level key that is not a number throws inside this block,
    // and the one handler turns it into an error result. No partly filled record gets out.
    try {
        record.playerId = root.at("playerId").get<std::string>();
        record.lengthMilliseconds = root.at("lengthMilliseconds").get<std::int64_t>();
        // JSON object keys are text, so level 12 was written as "12" and is turned back into a
        // number here.
        for (const auto& [level, tally] : root.at("levels").items())
            record.levels[std::stoi(level)] = {tally.at("starts").get<int>(), tally.at("wins").get<int>(),
                                               tally.at("losses").get<int>()};
        record.adsWatched = root.at("adsWatched").get<std::map<std::string, int>>();
        record.adsRefused = root.at("adsRefused").get<std::map<std::string, std::map<std::string, int>>>();
        record.snapshotsRegistered = root.at("snapshotsRegistered").get<int>();
        record.snapshotsWaiting = root.at("snapshotsWaiting").get<int>();
        record.timeline = root.at("timeline").get<std::vector<std::string>>();
    } catch (const std::exception& e) {
        return Platform::MakeError(std::string("session record: ") + e.what());
    }
    return record;
}

}  // namespace Orvane::Sim
