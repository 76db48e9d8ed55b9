// The analytics database's schema, in one place: one row per stored snapshot, keyed by the
// player id of its upload's header and its sequence number, so a record is stored once however
// often its file is uploaded. The store is split into a fixed number of SQLite files by player
// id, each with its own writer, so uploads of different players are written in parallel.
#pragma once

namespace Orvane::Server {

// Raised when the schema changes; a database with a higher version is refused.
inline constexpr int kSnapshotSchemaVersion = 1;

// Players are spread over this many database files; fixed, since it decides where a player's
// snapshots are found.
inline constexpr int kSnapshotShardCount = 8;

// "keys" holds the snapshot's key values in the stored form of KeyValuesJson.
inline constexpr const char* kSnapshotSchema =
    "CREATE TABLE IF NOT EXISTS snapshots ("
    "  player_id TEXT NOT NULL,"
    "  seq INTEGER NOT NULL,"
    "  version INTEGER NOT NULL,"
    "  event_id INTEGER NOT NULL,"
    "  platform INTEGER NOT NULL,"
    "  time_ms INTEGER NOT NULL,"
    "  keys TEXT NOT NULL,"
    "  PRIMARY KEY (player_id, seq)"
    ") WITHOUT ROWID;"
    // Which file of the split this is; checked on open so files are never mixed up.
    "CREATE TABLE IF NOT EXISTS store_layout ("
    "  shard INTEGER NOT NULL,"
    "  shard_count INTEGER NOT NULL"
    ");";

inline constexpr const char* kInsertSnapshot =
    "INSERT OR IGNORE INTO snapshots (player_id, seq, version, event_id, platform, time_ms, keys) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
inline constexpr const char* kCountPerEvent = "SELECT event_id, COUNT(*) FROM snapshots GROUP BY event_id";
inline constexpr const char* kCountPerPlayer = "SELECT player_id, COUNT(*) FROM snapshots GROUP BY player_id";
inline constexpr const char* kSelectPlayerSnapshots =
    "SELECT seq, version, event_id, platform, time_ms, keys FROM snapshots "
    "WHERE player_id = ?1 ORDER BY seq LIMIT ?2";
inline constexpr const char* kSelectLayout = "SELECT shard, shard_count FROM store_layout";
inline constexpr const char* kInsertLayout = "INSERT INTO store_layout (shard, shard_count) VALUES (?1, ?2)";

}  // namespace Orvane::Server
