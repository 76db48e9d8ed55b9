// Who plays when: every installation of a population run with its install day, app and OS
// version, push player id and each of its sessions (day, wall-clock start, length, seed and any
// stretch without a network). A pure function of the seed and the settings, and each
// installation's choices come from a generator of its own, so neither the number of jobs nor
// the number of other installations changes what one installation plays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/host/UtcTime.h"
#include "sim/host/population/PopulationSettings.h"

namespace Orvane::Sim {

struct PlannedSession {
    int day = 0;  // of the run, from 0
    UtcSeconds start;
    double minutes = 0;
    std::uint64_t seed = 0;
    // A stretch without a network, in seconds of the session; none when from == to.
    double offlineFromSeconds = 0;
    double offlineToSeconds = 0;
};

struct PlannedInstallation {
    int number = 0;  // from 1
    int installDay = 0;
    std::string appVersion;
    std::string osVersion;
    std::string playerId;
    std::vector<PlannedSession> sessions;  // in time order
};

struct PopulationPlan {
    std::uint64_t seed = 0;
    int days = 0;
    UtcSeconds startDate;
    std::vector<PlannedInstallation> installations;

    static PopulationPlan Make(std::uint64_t seed, const PopulationSettings& settings,
                               const std::vector<int>& installsByDay);
    std::size_t SessionCount() const;
};

}  // namespace Orvane::Sim
