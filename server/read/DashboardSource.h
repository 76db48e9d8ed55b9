// Where the dashboard's figures come from: a store answers the figures under a filter, the
// players whose id begins with a prefix with a summary of each, one player's snapshots in time
// order, and the snapshots under a filter one at a time. The SQLite implementation reads the
// store's files on connections of its own; another engine implements the same questions, with
// every figure meaning what FigureCounter counts. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvane/platform/common/Result.h"
#include "server/read/DashboardFigures.h"
#include "server/read/DashboardFilter.h"
#include "server/store/SnapshotRecord.h"

namespace Orvane::Server {

// The ids of the keys the figures read, as the keys-indices file declares them for their
// events; a missing key (nullopt) is never found in a snapshot.
struct DashboardKeyIds {
    std::optional<std::int32_t> startedLevel;      // Level_Started "LevelNumber"
    std::optional<std::int32_t> finishedLevel;     // Level_Finished "LevelNumber"
    std::optional<std::int32_t> endState;          // Level_Finished "EndState"
    std::optional<std::int32_t> restartedLevel;    // Level_Restarted "LevelNumber"
    std::optional<std::int32_t> watchedPlacement;  // Ad_Watched "Type"
    std::optional<std::int32_t> refusedPlacement;  // No_Ad "Type"
    std::optional<std::int32_t> refusedReason;     // No_Ad "Reason"
    std::optional<std::int32_t> sessionVersion;    // Session_Start "Version"
    std::optional<std::int32_t> sessionOs;         // Session_Start "Os"
    std::optional<std::int32_t> sessionLength;     // Session_End "Length"
};

struct PlayerSnapshots {
    std::int64_t total = 0;               // all the player's stored snapshots
    std::vector<SnapshotRecord> records;  // the asked page in time order (then seq, digest)
};

// One player at a glance, over all the player's snapshots (no filter).
struct PlayerSummary {
    std::string playerId;
    std::int64_t firstSeenMs = 0;  // the earliest and latest snapshot time, device clock
    std::int64_t lastSeenMs = 0;
    std::int64_t snapshots = 0;
    std::int64_t sessions = 0;                  // Session_Start snapshots
    std::optional<std::int64_t> furthestLevel;  // the highest level started or finished
    std::int64_t adsWatched = 0;
    std::int64_t adsRefused = 0;
    std::string version;  // of the player's last Session_Start (by seq); empty when none says
    std::string os;
};

struct PlayerList {
    std::vector<PlayerSummary> players;  // in id order (bytewise)
    std::optional<std::string> next;     // the last id shown, when more follow
};

// Gets each snapshot of an export with its player; returns false to stop.
using SnapshotVisitor = std::function<bool(const std::string& playerId, const SnapshotRecord& record)>;

class DashboardSource {
public:
    virtual ~DashboardSource() = default;

    virtual Platform::Result<DashboardFigures> ReadFigures(const DashboardKeyIds& keys,
                                                           const DashboardFilter& filter) const = 0;
    // At most `limit` players whose id begins with `prefix` (every player when empty) and sorts
    // after `after` (from the first when empty).
    virtual Platform::Result<PlayerList> ReadPlayers(const DashboardKeyIds& keys, const std::string& prefix,
                                                     const std::string& after, std::size_t limit) const = 0;
    // The summary of one player; a player without snapshots has none.
    virtual Platform::Result<std::optional<PlayerSummary>> ReadSummary(const DashboardKeyIds& keys,
                                                                       const std::string& playerId) const = 0;
    // The player's snapshots in time order from the `offset`-th, at most `limit`.
    virtual Platform::Result<PlayerSnapshots> ReadPlayerPage(const std::string& playerId, std::size_t offset,
                                                             std::size_t limit) const = 0;
    // Every snapshot the filter counts, player by player, each player's in (seq, digest) order.
    virtual Platform::Status ReadSnapshots(const DashboardKeyIds& keys, const DashboardFilter& filter,
                                           const SnapshotVisitor& visit) const = 0;

    Platform::Result<DashboardFigures> ReadFigures(const DashboardKeyIds& keys) const {
        return ReadFigures(keys, DashboardFilter{});
    }
    Platform::Result<PlayerSnapshots> ReadPlayer(const std::string& playerId, std::size_t limit) const {
        return ReadPlayerPage(playerId, 0, limit);
    }
};

}  // namespace Orvane::Server
