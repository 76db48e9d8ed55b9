// The "population" section of a scenario: how many installations arrive each day, the chance
// that an installation plays again n days after its install (a retention curve, interpolated
// between its points), how many sessions an active day has and how long they are, the app and
// OS versions the installations run, and the stretches without a network. Every field has a
// default that gives a believable small game.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvane/platform/common/Result.h"
#include "sim/host/UtcTime.h"

namespace Orvane::Sim {

// A value picked with its chance; the chances of one mix add up to 1.
struct WeightedText {
    std::string text;
    double chance = 0;
};

struct SessionLength {
    double medianMinutes = 7;
    double spread = 0.6;  // the standard deviation of the length's logarithm
    double minMinutes = 1;
    double maxMinutes = 30;
};

struct OfflineStretches {
    double chance = 0.1;  // that a session has one
    double minSeconds = 20;
    double maxSeconds = 180;
};

struct PopulationSettings {
    int days = 14;
    // Installations on each day: one number for every day, or a list, day by day (days past its
    // end get none). --installs N keeps its shape and scales it to N in all.
    std::vector<int> installsPerDay = {20};
    bool installsListed = false;
    // Day after the install -> chance of playing that day; day 0 (the install day) always plays.
    std::map<int, double> retention = {{1, 0.40}, {3, 0.25}, {7, 0.15}, {14, 0.09}, {30, 0.05}};
    // Chance of 1, 2, 3, ... sessions on a day the installation plays.
    std::vector<double> sessionsPerActiveDay = {0.55, 0.30, 0.15};
    SessionLength sessionLength;
    // In the order of their texts, as the JSON object lists them.
    std::vector<WeightedText> appVersions = {{"1.1.7", 0.1}, {"1.1.8", 0.3}, {"1.1.9", 0.6}};
    std::vector<WeightedText> osVersions = {{"Android 11", 0.15},
                                            {"Android 12", 0.20},
                                            {"Android 13", 0.30},
                                            {"Android 14", 0.35}};
    OfflineStretches offline;
    UtcSeconds startDate = *ParseUtcDate("2026-03-02");

    // Sessions of a day start between these hours (UTC) and end before the later one.
    static constexpr int kFirstHour = 7;
    static constexpr int kLastHour = 23;
    static constexpr int kMostSessionsPerDay = 8;

    // The section from JSON text (an object); unknown keys, chances outside 0..1, mixes whose
    // chances do not add up to 1 and counts that are not positive are errors.
    static Platform::Result<PopulationSettings> Parse(const std::string& jsonText);
    std::string ToJson() const;

    // The chance of playing on day n after the install, from the curve.
    double RetentionOn(int day) const;
    // Installations on each day of the run, `total` of them in all when given.
    Platform::Result<std::vector<int>> InstallsByDay(std::optional<std::int64_t> total) const;
};

}  // namespace Orvane::Sim
