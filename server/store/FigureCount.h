// What an upload's newly stored snapshots add to the kept figures, whatever database keeps them:
// the player's running state (counts, first and last time, the version and OS its snapshots
// belong to) moved on by the snapshots, and the rows of the figure tables they raise, summed in
// memory so that a store writes a few rows per upload whatever its length. A player's figures
// are a function of its uploads in the order they were stored: when a first session start
// arrives for a player whose earlier snapshots belonged to none, the store takes the player's
// figures out and counts them again from all of its uploads (NeedsRecount).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include "orvane/platform/common/Result.h"
#include "server/store/SnapshotFacts.h"

namespace Orvane::Server {

// A player's row of the figure tables. `dim` numbers an app version and OS of the store's own.
struct FigurePlayer {
    std::int64_t number = 0;
    std::int64_t snapshots = 0;
    std::int64_t sessions = 0;
    std::int64_t firstTimeMs = 0;
    std::int64_t lastTimeMs = 0;
    std::int64_t firstDim = 0;
    std::int64_t dim = 0;
    bool tagged = false;  // once a session start of the player is stored
    std::optional<std::int64_t> furthestLevel;
    std::int64_t adsWatched = 0;
    std::int64_t adsRefused = 0;
};

struct SessionSums {
    std::int64_t sessions = 0;
    std::int64_t seconds = 0;
};

struct LevelSums {
    std::int64_t started = 0, won = 0, lost = 0, restarted = 0;
};

struct AdSums {
    std::int64_t watched = 0, refused = 0;
};

// How a player took part in a level on a day, for the distinct players of the funnel.
enum LevelOutcome : std::int64_t {
    kLevelStartedOutcome = 0,
    kLevelWon = 1,
    kLevelLost = 2,
    kLevelRestartedOutcome = 3
};

// The rows some snapshots of one player raise, keyed as the figure tables are.
struct FigureContribution {
    std::set<std::pair<std::int64_t, std::int64_t>> days;                                  // (day, dim), dim 0 for any
    std::map<std::tuple<std::int64_t, std::int64_t, std::int32_t>, std::int64_t> events;   // (day, dim, event)
    std::map<std::pair<std::int64_t, std::int64_t>, SessionSums> sessions;                 // (day, dim)
    std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::int64_t> lengths;  // (day, dim, seconds)
    std::map<std::tuple<std::int64_t, std::int64_t, bool, std::int64_t>, LevelSums> levels;  // (day, dim, has, level)
    // (has level, level, outcome, day, dim)
    std::set<std::tuple<bool, std::int64_t, std::int64_t, std::int64_t, std::int64_t>> playerLevels;
    std::map<std::tuple<std::int64_t, std::int64_t, std::string, std::string>, AdSums> ads;  // (day, dim, where, why)
};

// The retention cohort a player is counted in: the day and the version and OS of its first
// snapshot. A cohort counts its players back on the days kReturnDays after its day (any version).
struct FigureCohort {
    std::int64_t day = 0;
    std::int64_t dim = 0;
    bool operator==(const FigureCohort&) const = default;
};
inline constexpr std::int64_t kReturnDays[] = {1, 7, 14, 30};

// The cohort of a player; none before its first snapshot.
inline std::optional<FigureCohort> CohortOf(const FigurePlayer& player) {
    if (player.snapshots == 0) return std::nullopt;
    return FigureCohort{SnapshotDay(player.firstTimeMs), player.firstDim};
}

// The store's number for an app version and OS ("" and "" for none), made when first asked.
using DimOf = std::function<Platform::Result<std::int64_t>(const std::string& version, const std::string& os)>;

// Moves `player` on by the facts (in the order they were stored) and adds their rows to `out`.
Platform::Status CountFigures(FigurePlayer& player, std::span<const SnapshotFacts> facts, const DimOf& dimOf,
                              FigureContribution& out);

// Whether the facts bring the first session start of a player with earlier snapshots: then its
// figures are counted again from all of its uploads.
bool NeedsRecount(const FigurePlayer& player, std::span<const SnapshotFacts> facts);

}  // namespace Orvane::Server
