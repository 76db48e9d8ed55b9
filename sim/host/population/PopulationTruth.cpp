/*
 * Gathers the records of played sessions into one bucket per day of the run and writes them out as
 * JSON. Add files one session at a time. Its figures are sums, sets and sorted maps, which is why
 * the order of the calls leaves no trace in the output. The return figures of each install day are
 * not counted along the way: ToJson derives them by comparing the installed set of one day with
 * the active set of a later one. Nothing here takes a lock, so calls to Add must not overlap.
 */
#include "sim/host/population/PopulationTruth.h"

#include <nlohmann/json.hpp>

namespace Orvane::Sim {

using json = nlohmann::json;

namespace {

// Zero attempts add no player, so players holds only installations that did the thing at least
// once. Two sessions of installation 5 with 3 and 2 starts make 5 attempts and 1 player. The auto
// parameter lets this free function take PopulationTruth's private Counted type, which it could
// not name.
void Count(int attempts, int installation, auto& counted) {
    if (attempts <= 0) return;
    counted.attempts += attempts;
    counted.players.insert(installation);
}

json CountedToJson(int attempts, std::size_t players) { return {{"attempts", attempts}, {"players", players}}; }

}  // namespace

PopulationTruth::PopulationTruth(int days, UtcSeconds startDate)
    : days_(days), startDate_(startDate), byDay_(static_cast<std::size_t>(days)) {}

// Both days are counted from the start of the run, beginning at 0. An installation enters its
// install day's cohort only through a session played on that day.
void PopulationTruth::Add(int installation, int installDay, int day, const SessionRecord& record) {
    // at() throws for a day outside the run instead of writing past the buckets.
    Day& d = byDay_.at(static_cast<std::size_t>(day));
    d.active.insert(installation);
    if (day == installDay) d.installed.insert(installation);
    ++d.sessions;
    d.lengthMilliseconds += record.lengthMilliseconds;
    for (const auto& [level, tally] : record.levels) {
        LevelFigures& figures = d.levels[level];
        Count(tally.starts, installation, figures.starts);
        Count(tally.wins, installation, figures.wins);
        Count(tally.losses, installation, figures.losses);
    }
    for (const auto& [placement, count] : record.adsWatched) d.adsWatched[placement] += count;
    for (const auto& [placement, reasons] : record.adsRefused)
        for (const auto& [reason, count] : reasons) d.adsRefused[placement][reason] += count;
    d.snapshotsRegistered += record.snapshotsRegistered;
}

std::int64_t PopulationTruth::SnapshotsRegistered() const {
    std::int64_t total = 0;
    for (const Day& d : byDay_) total += d.snapshotsRegistered;
    return total;
}

std::string PopulationTruth::ToJson() const {
    json daysJson = json::array();
    for (int day = 0; day < days_; ++day) {
        const Day& d = byDay_[static_cast<std::size_t>(day)];
        json levels = json::object();
        for (const auto& [level, f] : d.levels)
            levels[std::to_string(level)] = {{"starts", CountedToJson(f.starts.attempts, f.starts.players.size())},
                                             {"wins", CountedToJson(f.wins.attempts, f.wins.players.size())},
                                             {"losses", CountedToJson(f.losses.attempts, f.losses.players.size())}};
        json refused = json::object();
        for (const auto& [placement, reasons] : d.adsRefused) refused[placement] = reasons;
        json watched = json::object();
        for (const auto& [placement, count] : d.adsWatched) watched[placement] = count;
        // The length is summed in whole milliseconds and divided only here, so no rounding error
        // builds up from session to session.
        daysJson.push_back({{"day", day},
                            {"date", FormatUtcDate(startDate_ + std::chrono::days(day))},
                            {"activeInstallations", d.active.size()},
                            {"newInstallations", d.installed.size()},
                            {"sessions", d.sessions},
                            {"sessionSeconds", static_cast<double>(d.lengthMilliseconds) / 1000},
                            {"levels", levels},
                            {"adsWatched", watched},
                            {"adsRefused", refused},
                            {"snapshotsRegistered", d.snapshotsRegistered}});
    }
    json cohorts = json::array();
    for (int installDay = 0; installDay < days_; ++installDay) {
        const Day& first = byDay_[static_cast<std::size_t>(installDay)];
        json activeOn = json::object();
        for (int after : kRetentionDays) {
            const int day = installDay + after;
            // A day past the end of the run is written as null, which keeps "not known" apart from
            // "nobody came back". In a run of 14 days, install day 6 has a figure for 7 days
            // later, on day 13, while install day 7 has null.
            if (day >= days_) {
                activeOn[std::to_string(after)] = nullptr;
                continue;
            }
            int active = 0;
            // Counts the installations that are in both sets; each comparison adds 0 or 1.
            for (int installation : byDay_[static_cast<std::size_t>(day)].active)
                active += first.installed.count(installation) > 0;
            activeOn[std::to_string(after)] = active;
        }
        cohorts.push_back({{"installDay", installDay},
                           {"date", FormatUtcDate(startDate_ + std::chrono::days(installDay))},
                           {"installations", first.installed.size()},
                           {"activeOnDay", activeOn}});
    }
    return json{{"days", daysJson}, {"installDays", cohorts}}.dump(2) + "\n";
}

}  // namespace Orvane::Sim
