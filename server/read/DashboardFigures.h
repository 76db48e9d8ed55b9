// What the dashboard shows, as counted by a store: totals, per day, the level funnel, the ad
// placements and the snapshots per event. Counts of disjoint parts of a store (the files of a
// split store) add up with Add.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace Orvane::Server {

struct DayFigures {
    std::int64_t players = 0;  // distinct players with a snapshot that day
    std::int64_t snapshots = 0;
};

struct LevelFigures {
    std::int64_t started = 0;    // Level_Started snapshots
    std::int64_t won = 0;        // Level_Finished with EndState true
    std::int64_t lost = 0;       // Level_Finished with EndState false
    std::int64_t restarted = 0;  // Level_Restarted snapshots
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

// One group of a store's level or ad snapshots: the event, the value of its first key (the
// level number or the placement) and of its second (the end state or the refusal reason), as
// the store reads them, and how many snapshots share them.
struct KeyedGroup {
    std::int32_t eventId = 0;
    std::optional<std::int64_t> firstNumber;  // the first key when it is a whole number
    std::string firstText;                    // the first key as text; empty when absent
    std::optional<bool> secondTruth;          // the second key as a truth value; none when absent
    std::string secondText;                   // the second key as text; empty when absent
    std::int64_t count = 0;
};

struct DashboardFigures {
    std::int64_t snapshots = 0;
    std::int64_t players = 0;
    // Days counted from the snapshots' time base, 2018-11-20, on the devices' own clocks.
    std::map<std::int64_t, DayFigures> perDay;
    std::map<std::int32_t, std::int64_t> perEvent;
    // By level number; the snapshots whose level key is missing or not a whole number under nullopt.
    std::map<std::optional<std::int64_t>, LevelFigures> funnel;
    // By placement name (the snapshots' "Type" key); empty when the key is missing.
    std::map<std::string, PlacementFigures> placements;

    // Adds counts of another, disjoint part of the store (another player's file).
    void Add(const DashboardFigures& other);
    // Counts a group into the funnel (Level_Started, Level_Finished, Level_Restarted) or the
    // placements (Ad_Watched, No_Ad); other events are not counted here.
    void Count(const KeyedGroup& group);
};

}  // namespace Orvane::Server
