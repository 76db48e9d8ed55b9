// What the dashboard shows, as counted by a store under one filter: totals, per day (active and
// new players, sessions, their seconds, snapshots), the retention of each day's new players, the
// level funnel in attempts and in players, the ad placements, the session lengths and the
// snapshots per event; and, whatever the filter, the days, versions and OSes the store holds.
// Counts of disjoint parts of a store (the files of a split store, each holding whole players)
// add up with Add. FigureCounter gives every figure its meaning.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace Orvane::Server {

struct DayFigures {
    std::int64_t players = 0;  // active: distinct players with a snapshot that day
    std::int64_t snapshots = 0;
    std::int64_t newPlayers = 0;      // players whose first snapshot falls on that day
    std::int64_t sessions = 0;        // Session_Start snapshots
    std::int64_t sessionSeconds = 0;  // the whole seconds of that day's Session_End "Length"s
};

struct LevelFigures {
    std::int64_t started = 0;         // Level_Started snapshots (attempts)
    std::int64_t won = 0;             // Level_Finished with EndState true
    std::int64_t lost = 0;            // Level_Finished with EndState false
    std::int64_t restarted = 0;       // Level_Restarted snapshots
    std::int64_t playersStarted = 0;  // distinct players with a Level_Started of the level
    std::int64_t playersWon = 0;      // distinct players with a won Level_Finished of the level
};

struct PlacementFigures {
    std::int64_t watched = 0;                             // Ad_Watched snapshots
    std::map<std::string, std::int64_t> refusedByReason;  // No_Ad snapshots per reason

    std::int64_t Refused() const {
        std::int64_t sum = 0;
        for (const auto& [reason, count] : refusedByReason) sum += count;
        return sum;
    }
};

// The new players of one day and how many of them were active again n days later.
struct CohortFigures {
    std::int64_t installs = 0;
    std::int64_t d1 = 0;
    std::int64_t d7 = 0;
    std::int64_t d14 = 0;
    std::int64_t d30 = 0;
};

// What the whole store holds, whatever the filter: the days of its snapshots and the versions
// and OSes its Session_Starts name.
struct StoreSpan {
    std::optional<std::int64_t> firstDay;
    std::optional<std::int64_t> lastDay;
    std::set<std::string> versions;
    std::set<std::string> oses;
};

struct DashboardFigures {
    std::int64_t snapshots = 0;
    std::int64_t players = 0;  // distinct players with a snapshot counted
    // Days counted from the snapshots' time base, 2018-11-20, on the devices' own clocks.
    std::map<std::int64_t, DayFigures> perDay;
    // By the new players' day.
    std::map<std::int64_t, CohortFigures> retention;
    std::map<std::int32_t, std::int64_t> perEvent;
    // By level number; the snapshots whose level key is missing or not a whole number under nullopt.
    std::map<std::optional<std::int64_t>, LevelFigures> funnel;
    // By placement name (the snapshots' "Type" key); empty when the key is missing.
    std::map<std::string, PlacementFigures> placements;
    // Session_End "Length" in whole seconds -> how many session ends had it.
    std::map<std::int64_t, std::int64_t> sessionLengths;
    StoreSpan span;

    // Adds counts of another, disjoint part of the store (other players).
    void Add(const DashboardFigures& other);
};

}  // namespace Orvane::Server
