// The dashboard's figures from the SQLite store's files in its data folder, read on read-only
// connections of its own (one per file and question, so it never holds up the store's writers),
// from the figure tables the store raises as it stores each upload: no figure is counted from the
// snapshots (the names of the keys they count by were read from each upload's keys file when it
// was stored, so the key ids asked for are not needed). A player's log and the export decode the
// stored uploads. The files of the split are read in parallel and their counts added: a player
// lives in one file only.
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
