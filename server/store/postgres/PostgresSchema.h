// The PostgreSQL schema of the snapshot store, created or brought up to date when a server
// starts. Each version's steps run in one transaction under an advisory lock, so instances
// starting together neither race nor half-apply a step; a database of a newer version is refused.
//
// uploads: one row per accepted upload that stored something new (the player, the sequence range
// and key set of the records it newly stored, their bytes, the keys file they decode with; see
// UploadRowFormat), partitioned by a hash of player_id and found through uploads_by_player
// (player_id, last_seq, first_seq). keys_files: every keys file the servers have served, by its
// version and checksum, numbered. The figures the dashboard shows (dims, players, player_days,
// player_levels keyed by day, player_levels_ever, and the tables day_players, day_events,
// day_sessions, day_lengths, day_levels, day_ads, cohorts and level_players, whose rows are
// spread over slots by connection) are kept in the transaction that stores each upload, so
// /api/stats and the dashboard never scan the uploads nor look up each player. Schema 2 kept
// one row per snapshot (`snapshots`, with their counts in `snapshot_counts`); its rows are
// regrouped into upload rows in the transaction that brings it to schema 3.
#pragma once

#include "orvane/platform/common/Result.h"

struct pg_conn;

namespace Orvane::Server {

class PostgresSchema {
public:
    // The version this server writes.
    static constexpr int kVersion = 6;
    // Partitions of each table; fixed once created, since it decides where a player's rows live.
    static constexpr int kPartitions = 16;

    static Platform::Status Migrate(pg_conn* connection);
};

}  // namespace Orvane::Server
