// What a population run actually played, gathered from its sessions' own records (never from
// the server): per day the installations active and new, sessions and their summed length,
// level starts, wins and losses per level as attempts and distinct players, ads watched per
// placement and refused per placement and reason, and snapshots registered; per install day how
// many of its installations were active 1, 7, 14 and 30 days later. Written as truth.json, the
// same bytes whatever order the sessions finished in.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/host/SessionRecord.h"
#include "sim/host/UtcTime.h"

namespace Orvane::Sim {

class PopulationTruth {
public:
    static constexpr int kRetentionDays[] = {1, 7, 14, 30};

    PopulationTruth(int days, UtcSeconds startDate);

    void Add(int installation, int installDay, int day, const SessionRecord& record);
    std::string ToJson() const;

    std::int64_t SnapshotsRegistered() const;

private:
    struct Counted {
        int attempts = 0;
        std::set<int> players;
    };
    struct LevelFigures {
        Counted starts, wins, losses;
    };
    struct Day {
        std::set<int> active;
        std::set<int> installed;
        int sessions = 0;
        std::int64_t lengthMilliseconds = 0;
        std::map<int, LevelFigures> levels;
        std::map<std::string, int> adsWatched;
        std::map<std::string, std::map<std::string, int>> adsRefused;
        std::int64_t snapshotsRegistered = 0;
    };

    int days_;
    UtcSeconds startDate_;
    std::vector<Day> byDay_;
};

}  // namespace Orvane::Sim
