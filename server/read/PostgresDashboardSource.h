// The dashboard's figures from the PostgreSQL store's figure tables, kept by the store as it
// stores each upload (summed over their slots), on connections of its own (never the store's
// pool, so a page being read holds up no upload), with every value bound: no figure is counted
// from the snapshots. A player's log and the export decode the stored upload rows with the keys
// file each names; the export arrives a row at a time. Thread-safe.
#pragma once

#include <memory>

#include "server/read/DashboardSource.h"
#include "server/store/postgres/PostgresConnectionPool.h"
#include "server/store/postgres/PostgresUri.h"

namespace Orvane::Server {

class PostgresDashboardSource : public DashboardSource {
public:
    // Connects once now, so a database that refuses is an error at start.
    static Platform::Result<std::unique_ptr<PostgresDashboardSource>> Open(const PostgresUri& uri);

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
    explicit PostgresDashboardSource(std::unique_ptr<PostgresConnectionPool> pool) : pool_(std::move(pool)) {}

    std::unique_ptr<PostgresConnectionPool> pool_;
};

}  // namespace Orvane::Server
