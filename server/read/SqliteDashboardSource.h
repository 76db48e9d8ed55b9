// The dashboard's figures from the SQLite store's files in its data folder, read on read-only
// connections of its own (one per file and question, so it never holds up the store's writers),
// from the columns player_id, seq, version, event_id, platform, time_ms, keys and digest, each
// player's snapshots counted by FigureCounter. The files of the split are read in parallel and
// their counts added: a player lives in one file only.
#pragma once

#include <filesystem>

#include "server/read/DashboardSource.h"

namespace Orvane::Server {

class SqliteDashboardSource : public DashboardSource {
public:
    explicit SqliteDashboardSource(std::filesystem::path dataFolder) : folder_(std::move(dataFolder)) {}

    using DashboardSource::ReadFigures;
    Platform::Result<DashboardFigures> ReadFigures(const DashboardKeyIds& keys,
                                                   const DashboardFilter& filter) const override;
    Platform::Result<PlayerList> ReadPlayers(const DashboardKeyIds& keys, const std::string& prefix,
                                             const std::string& after, std::size_t limit) const override;
    Platform::Result<std::optional<PlayerSummary>> ReadSummary(const DashboardKeyIds& keys,
                                                               const std::string& playerId) const override;
    Platform::Result<PlayerSnapshots> ReadPlayerPage(const std::string& playerId, std::size_t offset,
                                                     std::size_t limit) const override;
    Platform::Status ReadSnapshots(const DashboardKeyIds& keys, const DashboardFilter& filter,
                                   const SnapshotVisitor& visit) const override;

private:
    std::filesystem::path folder_;
};

}  // namespace Orvane::Server
