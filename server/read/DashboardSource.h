// Where the dashboard's figures come from: a store answers the aggregate counts and one
// player's snapshots in time order. The SQLite implementation reads the store's files on
// connections of its own; another engine implements the same two questions. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvane/platform/common/Result.h"
#include "server/read/DashboardFigures.h"
#include "server/store/SnapshotRecord.h"

namespace Orvane::Server {

// The ids of the keys the aggregate counts read, as the keys-indices file declares them for
// their events; a missing key (nullopt) counts its snapshots under "unknown".
struct DashboardKeyIds {
    std::optional<std::int32_t> startedLevel;      // Level_Started "LevelNumber"
    std::optional<std::int32_t> finishedLevel;     // Level_Finished "LevelNumber"
    std::optional<std::int32_t> endState;          // Level_Finished "EndState"
    std::optional<std::int32_t> restartedLevel;    // Level_Restarted "LevelNumber"
    std::optional<std::int32_t> watchedPlacement;  // Ad_Watched "Type"
    std::optional<std::int32_t> refusedPlacement;  // No_Ad "Type"
    std::optional<std::int32_t> refusedReason;     // No_Ad "Reason"
};

struct PlayerSnapshots {
    std::int64_t total = 0;               // all the player's stored snapshots
    std::vector<SnapshotRecord> records;  // the first `limit` in time order (then seq)
};

class DashboardSource {
public:
    virtual ~DashboardSource() = default;

    virtual Platform::Result<DashboardFigures> ReadFigures(const DashboardKeyIds& keys) const = 0;
    virtual Platform::Result<PlayerSnapshots> ReadPlayer(const std::string& playerId, std::size_t limit) const = 0;
};

}  // namespace Orvane::Server
