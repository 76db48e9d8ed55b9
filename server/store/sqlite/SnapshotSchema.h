// The analytics database's schema, in one place: one row per stored snapshot, keyed by the
// player id of its upload's header, its sequence number and the digest of its record's bytes,
// so a record is stored once however often its file is uploaded, while a different record that
// reuses a sequence number (a device that renumbered) is kept as a row of its own. The store is
// split into a fixed number of SQLite files by player id, each with its own writer, so uploads
// of different players are written in parallel.
#pragma once

#include <string>

namespace Orvane::Server {

// Raised when the schema changes; a database with a higher version is refused, one with a lower
// version is migrated in place when it is opened.
inline constexpr int kSnapshotSchemaVersion = 2;

// Players are spread over this many database files; fixed, since it decides where a player's
// snapshots are found.
inline constexpr int kSnapshotShardCount = 8;

// The file name of shard `index` inside the data folder.
inline std::string SnapshotShardFileName(int index) { return "snapshots-" + std::to_string(index) + ".sqlite"; }

// "keys" holds the snapshot's key values in the stored form of KeyValuesJson; "digest" the
// lowercase hex SHA-256 of the record's plain bytes, empty for rows stored before digests were
// kept (such a row stands for any record at its sequence number).
inline constexpr const char* kSnapshotSchema =
    "CREATE TABLE IF NOT EXISTS snapshots ("
    "  player_id TEXT NOT NULL,"
    "  seq INTEGER NOT NULL,"
    "  version INTEGER NOT NULL,"
    "  event_id INTEGER NOT NULL,"
    "  platform INTEGER NOT NULL,"
    "  time_ms INTEGER NOT NULL,"
    "  keys TEXT NOT NULL,"
    "  digest TEXT NOT NULL DEFAULT '',"
    "  PRIMARY KEY (player_id, seq, digest)"
    ") WITHOUT ROWID;"
    // Which file of the split this is; checked on open so files are never mixed up.
    "CREATE TABLE IF NOT EXISTS store_layout ("
    "  shard INTEGER NOT NULL,"
    "  shard_count INTEGER NOT NULL"
    ");";

// Schema 1 keyed rows by (player_id, seq) alone. SQLite cannot change a primary key in place, so
// in the opening transaction the old table is set aside, kSnapshotSchema creates the new one, and
// the old rows are copied over with the digest ''.
inline constexpr const char* kSetAsideSchema1 = "ALTER TABLE snapshots RENAME TO snapshots_v1;";
inline constexpr const char* kCopyFromSchema1 =
    "INSERT INTO snapshots (player_id, seq, version, event_id, platform, time_ms, keys, digest) "
    "  SELECT player_id, seq, version, event_id, platform, time_ms, keys, '' FROM snapshots_v1;"
    "DROP TABLE snapshots_v1;";

// A record is new unless its (player, seq) already holds the same digest, or a row stored
// without one. In a file that holds rows without a digest this is asked first, then the row is
// inserted: an INSERT that reads its own table in a subquery, or an OR or IN over the digest,
// makes SQLite build and drop a temporary b-tree for every row, which costs more than the insert
// itself. OR IGNORE covers the same record twice in one group of uploads.
inline constexpr const char* kFindStoredSnapshot =
    "SELECT 1 FROM snapshots WHERE player_id = ?1 AND seq = ?2 AND digest = ?3 "
    "UNION ALL SELECT 1 FROM snapshots WHERE player_id = ?1 AND seq = ?2 AND digest = '' LIMIT 1";
inline constexpr const char* kInsertSnapshot =
    "INSERT OR IGNORE INTO snapshots (player_id, seq, version, event_id, platform, time_ms, keys, digest) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
// Per event: its rows, and how many of them were stored without a digest.
inline constexpr const char* kCountPerEvent =
    "SELECT event_id, COUNT(*), SUM(digest = '') FROM snapshots GROUP BY event_id";
inline constexpr const char* kCountPerPlayer = "SELECT player_id, COUNT(*) FROM snapshots GROUP BY player_id";
// One page after the cursor (?2, ?3) in (seq, digest) order; ?4 is 1 when the cursor names a
// digest, 0 when it means "after every row of seq ?2".
inline constexpr const char* kSelectPlayerPage =
    "SELECT seq, version, event_id, platform, time_ms, keys, digest FROM snapshots "
    "WHERE player_id = ?1 AND (seq > ?2 OR (?4 = 1 AND seq = ?2 AND digest > ?3)) "
    "ORDER BY seq, digest LIMIT ?5";
inline constexpr const char* kSelectLayout = "SELECT shard, shard_count FROM store_layout";
inline constexpr const char* kInsertLayout = "INSERT INTO store_layout (shard, shard_count) VALUES (?1, ?2)";

}  // namespace Orvane::Server
