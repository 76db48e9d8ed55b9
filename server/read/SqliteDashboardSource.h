// The dashboard's figures from the SQLite store's files in its data folder, read on read-only
// connections of its own (one per file and question, so it never holds up the store's writers),
// from the figure tables the store keeps as it stores uploads (the names of the keys they count
// by were read from each upload's keys file then, so the key ids asked for are not needed). A
// player's snapshots are decoded from the stored uploads. The files of the split are read in
// parallel and their counts added: a player lives in one file only.
#pragma once

#include <filesystem>

#include "server/read/DashboardSource.h"

namespace Orvane::Server {

class SqliteDashboardSource : public DashboardSource {
public:
    explicit SqliteDashboardSource(std::filesystem::path dataFolder) : folder_(std::move(dataFolder)) {}

    Platform::Result<DashboardFigures> ReadFigures(const DashboardKeyIds& keys) const override;
    Platform::Result<PlayerSnapshots> ReadPlayer(const std::string& playerId, std::size_t limit) const override;

private:
    std::filesystem::path folder_;
};

}  // namespace Orvane::Server
