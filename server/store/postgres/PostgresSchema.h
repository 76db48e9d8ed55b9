// The PostgreSQL schema of the snapshot store, created or brought up to date when a server
// starts. Each version's steps run in one transaction under an advisory lock, so instances
// starting together neither race nor half-apply a step; a database of a newer version is refused.
//
// snapshots: one row per stored snapshot, keyed (player_id, seq, digest), partitioned by a hash
// of player_id. snapshot_counts: how many rows each (player, event) has, kept as rows are stored,
// partitioned the same way, so /api/stats never scans the snapshots.
#pragma once

#include "orvane/platform/common/Result.h"

struct pg_conn;

namespace Orvane::Server {

class PostgresSchema {
public:
    // The version this server writes.
    static constexpr int kVersion = 3;
    // Partitions of each table; fixed once created, since it decides where a player's rows live.
    static constexpr int kPartitions = 16;

    static Platform::Status Migrate(pg_conn* connection);
};

}  // namespace Orvane::Server
