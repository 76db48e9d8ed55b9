/*
 * Counts one player's snapshots at a time into the dashboard's figures, and also sums up a single
 * player. Each snapshot takes the version and OS of the Session_Start before it in the given
 * order, so the records' order matters to the filter. AddPlayer tallies events as it walks the
 * records, then adds what counts once per player from the sets it gathered. Key values are read
 * leniently: JSON that does not parse acts like a snapshot without keys.
 */
#include "server/read/FigureCounter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "orvane/formats/AnalyticsEvents.h"

namespace Orvane::Server {
namespace {

using Event = Services::AnalyticsEvents;

bool Is(const SnapshotRecord& record, Event event) { return record.eventId == Services::ServerEventId(event); }

// The stored keys ([[id, type, value], ...]) of one snapshot, parsed once.
class StoredKeys {
public:
    explicit StoredKeys(const std::string& keysJson) {
        // Parsing without exceptions gives a discarded value on bad JSON, which is not an array,
        // so every later lookup finds nothing.
        if (!keysJson.empty()) keys_ = nlohmann::json::parse(keysJson, nullptr, false);
    }

    // The value of the key, or null when the snapshot does not have it.
    const nlohmann::json& Value(const std::optional<std::int32_t>& id) const {
        // A shared null that outlives the call, because Value returns a reference.
        static const nlohmann::json none;
        if (!id || !keys_.is_array()) return none;
        for (const auto& key : keys_) {
            // The shape is checked before anything is read, so a malformed entry is passed over.
            // When an id occurs twice, the first entry wins.
            if (key.is_array() && key.size() == 3 && key[0].is_number_integer() && key[0].get<std::int64_t>() == *id)
                return key[2];
        }
        return none;
    }

    // A value that is not a text is written as JSON, so the number 3 gives "3"; a missing key
    // gives the empty text.
    std::string Text(const std::optional<std::int32_t>& id) const {
        const nlohmann::json& value = Value(id);
        if (value.is_string()) return value.get<std::string>();
        if (value.is_null()) return "";
        return value.dump();
    }

    std::optional<std::int64_t> WholeNumber(const std::optional<std::int32_t>& id) const {
        const nlohmann::json& value = Value(id);
        // A number stored with a fraction part, such as 3.0, is not an integer to the JSON library
        // and gives no value.
        if (value.is_number_integer()) return value.get<std::int64_t>();
        return std::nullopt;
    }

    // true/false; a number is true unless 0; a text is read as a whole number.
    std::optional<bool> Truth(const std::optional<std::int32_t>& id) const {
        const nlohmann::json& value = Value(id);
        if (value.is_boolean()) return value.get<bool>();
        if (value.is_number()) return value.get<double>() != 0;
        if (value.is_string()) return std::strtoll(value.get<std::string>().c_str(), nullptr, 10) != 0;
        return std::nullopt;
    }

    std::optional<std::int64_t> Seconds(const std::optional<std::int32_t>& id) const {
        const nlohmann::json& value = Value(id);
        if (!value.is_number()) return std::nullopt;
        const double seconds = value.get<double>();
        // The limit itself is excluded. Refusing infinities, NaN and negative values here keeps
        // them out of the cast below.
        if (!std::isfinite(seconds) || seconds < 0 || seconds >= kLongestSessionSeconds) return std::nullopt;
        // Part seconds are dropped: 59.9 counts as 59.
        return static_cast<std::int64_t>(std::floor(seconds));
    }

private:
    nlohmann::json keys_;
};

// The index of the player's first snapshot: earliest time, then seq, then digest.
std::size_t FirstSnapshot(const std::vector<SnapshotRecord>& records) {
    // Needs at least one record, since it answers 0 for an empty list too. The search covers all
    // records because their order need not be time order.
    std::size_t first = 0;
    for (std::size_t i = 1; i < records.size(); ++i) {
        const auto& a = records[i];
        const auto& b = records[first];
        if (std::tie(a.timeMs, a.seq, a.digest) < std::tie(b.timeMs, b.seq, b.digest)) first = i;
    }
    return first;
}

}  // namespace

std::vector<SessionTag> FigureCounter::Tags(const DashboardKeyIds& keys, const std::vector<SnapshotRecord>& records) {
    const auto tagOf = [&](const SnapshotRecord& start) {
        const StoredKeys stored(start.keysJson);
        return SessionTag{stored.Text(keys.sessionVersion), stored.Text(keys.sessionOs)};
    };
    // Until the first Session_Start, the snapshots belong to it.
    const auto first = std::find_if(records.begin(), records.end(),
                                    [](const SnapshotRecord& record) { return Is(record, Event::Session_Start); });
    // A player without any Session_Start gets empty texts throughout.
    SessionTag current = first == records.end() ? SessionTag{} : tagOf(*first);
    std::vector<SessionTag> tags;
    tags.reserve(records.size());
    for (const SnapshotRecord& record : records) {
        // The tag changes before it is stored, so a Session_Start carries its own version and OS.
        // Starts at positions 2 and 5 give positions 0 to 4 the first tag and those from 5 the
        // second.
        if (Is(record, Event::Session_Start)) current = tagOf(record);
        tags.push_back(current);
    }
    return tags;
}

std::vector<bool> FigureCounter::Counted(const DashboardKeyIds& keys, const DashboardFilter& filter,
                                         const std::vector<SnapshotRecord>& records) {
    std::vector<bool> counted(records.size());
    const bool anyVersion = filter.version.empty() && filter.os.empty();
    // Without a version or OS in the filter no keys are parsed and the list stays empty; the
    // anyVersion test below then stops before tags[i] is read.
    const std::vector<SessionTag> tags = anyVersion ? std::vector<SessionTag>{} : Tags(keys, records);
    for (std::size_t i = 0; i < records.size(); ++i) {
        counted[i] =
            filter.HasDay(DayOf(records[i].timeMs)) && (anyVersion || filter.Matches(tags[i].version, tags[i].os));
    }
    return counted;
}

// Expects all of a player's records in one call: the player total and the sets are per call, so a
// second call for the same player would count that player again.
void FigureCounter::AddPlayer(const std::vector<SnapshotRecord>& records) {
    if (records.empty()) return;
    const std::vector<SessionTag> tags = Tags(keys_, records);
    std::set<std::int64_t> activeDays;  // counted snapshots
    std::set<std::int64_t> anyDays;     // every snapshot, for the returns
    std::set<std::optional<std::int64_t>> levelsStarted;
    std::set<std::optional<std::int64_t>> levelsWon;
    StoreSpan& span = figures_.span;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const SnapshotRecord& record = records[i];
        const std::int64_t day = DayOf(record.timeMs);
        anyDays.insert(day);
        // The span is widened before the filter is applied, so it describes all the records added
        // and not just the chosen ones.
        span.firstDay = std::min(span.firstDay.value_or(day), day);
        span.lastDay = std::max(span.lastDay.value_or(day), day);
        if (Is(record, Event::Session_Start)) {
            span.versions.insert(tags[i].version);
            span.oses.insert(tags[i].os);
        }
        if (!filter_.HasDay(day) || !filter_.Matches(tags[i].version, tags[i].os)) continue;

        activeDays.insert(day);
        DayFigures& today = figures_.perDay[day];
        ++today.snapshots;
        ++figures_.snapshots;
        ++figures_.perEvent[record.eventId];
        if (Is(record, Event::Session_Start)) {
            ++today.sessions;
            continue;
        }
        const bool keyed = Is(record, Event::Session_End) || Is(record, Event::Level_Started) ||
                           Is(record, Event::Level_Finished) || Is(record, Event::Level_Restarted) ||
                           Is(record, Event::Ad_Watched) || Is(record, Event::No_Ad);
        // Spares the JSON parse for events whose keys are not used. An event given a branch below
        // must be listed in keyed as well, or its branch is never reached.
        if (!keyed) continue;
        const StoredKeys stored(record.keysJson);
        if (Is(record, Event::Session_End)) {
            // A length that does not read is left out of both the sum and the histogram; the
            // session itself is counted at its Session_Start.
            if (const auto seconds = stored.Seconds(keys_.sessionLength)) {
                today.sessionSeconds += *seconds;
                ++figures_.sessionLengths[*seconds];
            }
        } else if (Is(record, Event::Level_Started)) {
            const auto level = stored.WholeNumber(keys_.startedLevel);
            ++figures_.funnel[level].started;
            levelsStarted.insert(level);
        } else if (Is(record, Event::Level_Restarted)) {
            ++figures_.funnel[stored.WholeNumber(keys_.restartedLevel)].restarted;
        } else if (Is(record, Event::Level_Finished)) {
            const auto state = stored.Truth(keys_.endState);
            // Leaving before the funnel is touched matters, because indexing the map would create
            // an empty row for the level.
            if (!state) continue;  // neither a win nor a loss
            // A level that does not read as a whole number stays nullopt and gets a funnel row of
            // its own.
            const auto level = stored.WholeNumber(keys_.finishedLevel);
            LevelFigures& figures = figures_.funnel[level];
            if (*state) {
                ++figures.won;
                levelsWon.insert(level);
            } else {
                ++figures.lost;
            }
        } else if (Is(record, Event::Ad_Watched)) {
            ++figures_.placements[stored.Text(keys_.watchedPlacement)].watched;
        } else if (Is(record, Event::No_Ad)) {
            ++figures_.placements[stored.Text(keys_.refusedPlacement)]
                  .refusedByReason[stored.Text(keys_.refusedReason)];
        }
    }
    if (activeDays.empty()) return;
    ++figures_.players;
    // The sets make each player count once per day and per level. A player active on days 3 and 4
    // adds 1 to both days but only 1 to the total, so the daily counts do not sum to it.
    for (std::int64_t day : activeDays) ++figures_.perDay[day].players;
    for (const auto& level : levelsStarted) ++figures_.funnel[level].playersStarted;
    for (const auto& level : levelsWon) ++figures_.funnel[level].playersWon;

    const std::size_t first = FirstSnapshot(records);
    const std::int64_t installDay = DayOf(records[first].timeMs);
    // The install is judged by the player's very first snapshot. A player who installed before the
    // filter's range is counted as active above but joins no cohort.
    if (!filter_.HasDay(installDay) || !filter_.Matches(tags[first].version, tags[first].os)) return;
    ++figures_.perDay[installDay].newPlayers;
    CohortFigures& cohort = figures_.retention[installDay];
    ++cohort.installs;
    // count gives 0 or 1 on a set. With an install on day 10 and snapshots on days 11 and 17, d1
    // and d7 each grow by 1. The days come from anyDays, so a filter ending on day 10 still sees
    // those returns.
    cohort.d1 += anyDays.count(installDay + 1);
    cohort.d7 += anyDays.count(installDay + 7);
    cohort.d14 += anyDays.count(installDay + 14);
    cohort.d30 += anyDays.count(installDay + 30);
}

PlayerSummary FigureCounter::Summarize(const DashboardKeyIds& keys, const std::string& playerId,
                                       const std::vector<SnapshotRecord>& records) {
    PlayerSummary summary;
    summary.playerId = playerId;
    if (records.empty()) return summary;
    // Both ends start from a real time; starting from 0 would leave the minimum stuck at 0.
    summary.firstSeenMs = records.front().timeMs;
    summary.lastSeenMs = records.front().timeMs;
    const auto furthest = [&](const std::optional<std::int64_t>& level) {
        // With no level so far, value_or supplies the level itself, so the first one is taken
        // whatever its value.
        if (level) summary.furthestLevel = std::max(summary.furthestLevel.value_or(*level), *level);
    };
    for (const SnapshotRecord& record : records) {
        ++summary.snapshots;
        summary.firstSeenMs = std::min(summary.firstSeenMs, record.timeMs);
        summary.lastSeenMs = std::max(summary.lastSeenMs, record.timeMs);
        if (Is(record, Event::Session_Start)) {
            ++summary.sessions;
            const StoredKeys stored(record.keysJson);
            // Each start overwrites both texts, so the last one in the records' order stands.
            summary.version = stored.Text(keys.sessionVersion);
            summary.os = stored.Text(keys.sessionOs);
        } else if (Is(record, Event::Level_Started)) {
            furthest(StoredKeys(record.keysJson).WholeNumber(keys.startedLevel));
        } else if (Is(record, Event::Level_Finished)) {
            furthest(StoredKeys(record.keysJson).WholeNumber(keys.finishedLevel));
        } else if (Is(record, Event::Ad_Watched)) {
            ++summary.adsWatched;
        } else if (Is(record, Event::No_Ad)) {
            ++summary.adsRefused;
        }
    }
    return summary;
}

}  // namespace Orvane::Server
