// The analytics database's schema, in one place. Each accepted upload that stored something new
// is one row of `uploads`: its player, the first and last sequence number of the records it
// newly stored, their (seq, digest) key set and their bytes (UploadRowFormat), and the keys file
// they are decoded with. A record is stored once however often its file is uploaded, while a
// different record that reuses a sequence number (a device that renumbered) is kept as well. The
// figures the dashboard shows are kept in tables of their own, raised in the transaction that
// stores the upload, so they never disagree with it and are never counted from the uploads.
// The store is split into a fixed number of SQLite files by player id, each with its own writer,
// so uploads of different players are written in parallel.
#pragma once

#include <string>

namespace Orvane::Server {

// Raised when the schema changes; a database with a higher version is refused, one with a lower
// version is migrated in place when it is opened. Version 5 may hold packed records blobs
// (RecordPacking), which servers before it would take for damaged rows; its tables are those of 4.
inline constexpr int kSnapshotSchemaVersion = 5;

// Players are spread over this many database files; fixed, since it decides where a player's
// snapshots are found.
inline constexpr int kSnapshotShardCount = 8;

// The file name of shard `index` inside the data folder.
inline std::string SnapshotShardFileName(int index) { return "snapshots-" + std::to_string(index) + ".sqlite"; }

// Which file of the split this is; checked on open so files are never mixed up.
inline constexpr const char* kLayoutSchema =
    "CREATE TABLE IF NOT EXISTS store_layout ("
    "  shard INTEGER NOT NULL,"
    "  shard_count INTEGER NOT NULL"
    ");";

// A re-send is found through uploads_by_player: the rows of the player whose sequence range
// reaches the new upload's, whose key sets are then compared.
inline constexpr const char* kUploadSchema =
    "CREATE TABLE IF NOT EXISTS keys_files ("
    "  keys_file INTEGER PRIMARY KEY,"
    "  version INTEGER NOT NULL,"
    "  checksum INTEGER NOT NULL,"
    "  bytes BLOB NOT NULL,"
    "  UNIQUE (version, checksum)"
    ");"
    "CREATE TABLE IF NOT EXISTS uploads ("
    "  upload_id INTEGER PRIMARY KEY,"
    "  player_id TEXT NOT NULL,"
    "  first_seq INTEGER NOT NULL,"
    "  last_seq INTEGER NOT NULL,"
    "  keys_file INTEGER REFERENCES keys_files (keys_file),"  // NULL: records in their stored form
    "  record_keys BLOB NOT NULL,"
    "  records BLOB NOT NULL"
    ");"
    "CREATE INDEX IF NOT EXISTS uploads_by_player ON uploads (player_id, last_seq, first_seq);";

// The kept figures. Days count from the snapshots' time base on the device's clock; `dim` names
// the app version and OS (dims) of the player's session start the snapshot was stored after (the
// snapshots stored before a player's first session start belong to it; a player without any
// belongs to the empty version and OS), 0 standing for any in player_days and day_players. Players
// are numbered in their file so the large tables hold small keys. A level is keyed by has_level
// and level (0 when the snapshot names none as a whole number); an ad by its placement and, for
// refusals, the reason ('' for views and refusals without one).
inline constexpr const char* kFigureSchema =
    "CREATE TABLE IF NOT EXISTS dims ("
    "  dim INTEGER PRIMARY KEY,"
    "  version TEXT NOT NULL,"
    "  os TEXT NOT NULL,"
    "  UNIQUE (version, os)"
    ");"
    "CREATE TABLE IF NOT EXISTS players ("
    "  player_no INTEGER PRIMARY KEY,"
    "  player_id TEXT NOT NULL UNIQUE,"
    "  snapshots INTEGER NOT NULL,"
    "  sessions INTEGER NOT NULL,"
    "  first_time_ms INTEGER NOT NULL,"
    "  last_time_ms INTEGER NOT NULL,"
    "  first_dim INTEGER NOT NULL,"
    "  dim INTEGER NOT NULL,"
    "  tagged INTEGER NOT NULL,"  // 1 once a session start of the player is stored
    "  furthest_level INTEGER,"
    "  ads_watched INTEGER NOT NULL,"
    "  ads_refused INTEGER NOT NULL"
    ");"
    "CREATE TABLE IF NOT EXISTS player_days ("
    "  player_no INTEGER NOT NULL,"
    "  day INTEGER NOT NULL,"
    "  dim INTEGER NOT NULL,"
    "  PRIMARY KEY (player_no, day, dim)"
    ") WITHOUT ROWID;"
    // Distinct players over a range of days (and a version) are counted from this index alone.
    "CREATE INDEX IF NOT EXISTS player_days_by_day ON player_days (dim, day, player_no);"
    "CREATE TABLE IF NOT EXISTS day_players ("
    "  day INTEGER NOT NULL,"
    "  dim INTEGER NOT NULL,"
    "  active INTEGER NOT NULL,"
    "  PRIMARY KEY (day, dim)"
    ") WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS day_events ("
    "  day INTEGER NOT NULL,"
    "  dim INTEGER NOT NULL,"
    "  event_id INTEGER NOT NULL,"
    "  snapshots INTEGER NOT NULL,"
    "  PRIMARY KEY (day, dim, event_id)"
    ") WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS day_sessions ("
    "  day INTEGER NOT NULL,"
    "  dim INTEGER NOT NULL,"
    "  sessions INTEGER NOT NULL,"
    "  seconds INTEGER NOT NULL,"
    "  PRIMARY KEY (day, dim)"
    ") WITHOUT ROWID;"
    // Session ends by their length in whole seconds.
    "CREATE TABLE IF NOT EXISTS day_lengths ("
    "  day INTEGER NOT NULL,"
    "  dim INTEGER NOT NULL,"
    "  seconds INTEGER NOT NULL,"
    "  ends INTEGER NOT NULL,"
    "  PRIMARY KEY (day, dim, seconds)"
    ") WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS day_levels ("
    "  day INTEGER NOT NULL,"
    "  dim INTEGER NOT NULL,"
    "  has_level INTEGER NOT NULL,"
    "  level INTEGER NOT NULL,"
    "  started INTEGER NOT NULL,"
    "  won INTEGER NOT NULL,"
    "  lost INTEGER NOT NULL,"
    "  restarted INTEGER NOT NULL,"
    "  PRIMARY KEY (day, dim, has_level, level)"
    ") WITHOUT ROWID;"
    // By day first, so a range of days reads only its own rows.
    "CREATE TABLE IF NOT EXISTS player_levels ("
    "  has_level INTEGER NOT NULL,"
    "  level INTEGER NOT NULL,"
    "  outcome INTEGER NOT NULL,"  // 0 started, 1 won, 2 lost, 3 restarted
    "  day INTEGER NOT NULL,"
    "  dim INTEGER NOT NULL,"
    "  player_no INTEGER NOT NULL,"
    "  PRIMARY KEY (day, dim, has_level, level, outcome, player_no)"
    ") WITHOUT ROWID;"
    // The levels each player started or won (outcome 0 or 1) on any day under any version, and
    // how many players each has: the funnel's players over the whole store, without a scan.
    "CREATE TABLE IF NOT EXISTS player_levels_ever ("
    "  player_no INTEGER NOT NULL,"
    "  has_level INTEGER NOT NULL,"
    "  level INTEGER NOT NULL,"
    "  outcome INTEGER NOT NULL,"
    "  PRIMARY KEY (player_no, has_level, level, outcome)"
    ") WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS level_players ("
    "  has_level INTEGER NOT NULL,"
    "  level INTEGER NOT NULL,"
    "  outcome INTEGER NOT NULL,"
    "  players INTEGER NOT NULL,"
    "  PRIMARY KEY (has_level, level, outcome)"
    ") WITHOUT ROWID;"
    // The retention table: the players whose first snapshot fell on `day` under `dim`, and how
    // many of them were active (any version) 1, 7, 14 and 30 days later.
    "CREATE TABLE IF NOT EXISTS cohorts ("
    "  day INTEGER NOT NULL,"
    "  dim INTEGER NOT NULL,"
    "  installs INTEGER NOT NULL,"
    "  d1 INTEGER NOT NULL,"
    "  d7 INTEGER NOT NULL,"
    "  d14 INTEGER NOT NULL,"
    "  d30 INTEGER NOT NULL,"
    "  PRIMARY KEY (day, dim)"
    ") WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS day_ads ("
    "  day INTEGER NOT NULL,"
    "  dim INTEGER NOT NULL,"
    "  placement TEXT NOT NULL,"
    "  reason TEXT NOT NULL,"
    "  watched INTEGER NOT NULL,"
    "  refused INTEGER NOT NULL,"
    "  PRIMARY KEY (day, dim, placement, reason)"
    ") WITHOUT ROWID;";

// The answers to uploads per hour of the server's clock (hours since 1970-01-01 00:00 UTC), by
// kind (UploadAnswer's numbers); an accepted upload is counted in the transaction that stores
// it. `carried_tallies` names the older count files taken over, each once. Not figures of the
// stored uploads: counting the figures again keeps them. (upload_hours was made by earlier
// servers of this schema and never written.)
inline constexpr const char* kAnswerSchema =
    "CREATE TABLE IF NOT EXISTS upload_answers ("
    "  hour INTEGER NOT NULL,"
    "  answer INTEGER NOT NULL,"
    "  answers INTEGER NOT NULL,"
    "  PRIMARY KEY (hour, answer)"
    ") WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS carried_tallies ("
    "  file TEXT PRIMARY KEY"
    ");"
    "DROP TABLE IF EXISTS upload_hours;";
inline constexpr const char* kSelectAnswers = "SELECT hour, answer, answers FROM upload_answers";
inline constexpr const char* kMarkCarried = "INSERT OR IGNORE INTO carried_tallies (file) VALUES (?1)";

// The figure tables emptied, before they are counted again from the stored uploads.
inline constexpr const char* kClearFigures =
    "DELETE FROM player_days; DELETE FROM day_players; DELETE FROM day_events; DELETE FROM day_sessions;"
    "DELETE FROM day_lengths;"
    "DELETE FROM day_levels; DELETE FROM player_levels; DELETE FROM player_levels_ever; DELETE FROM level_players;"
    "DELETE FROM cohorts; DELETE FROM day_ads;"
    "DELETE FROM players;"
    "DELETE FROM dims;";

// Schema 3 kept neither the cohorts nor the levels' players over the whole store: they are counted
// once from the players, the days they were active and the levels they played on each; and its
// levels played were keyed by level first.
inline constexpr const char* kCountKeptSinceSchema3 =
    "CREATE TABLE player_levels_by_day ("
    "  has_level INTEGER NOT NULL,"
    "  level INTEGER NOT NULL,"
    "  outcome INTEGER NOT NULL,"
    "  day INTEGER NOT NULL,"
    "  dim INTEGER NOT NULL,"
    "  player_no INTEGER NOT NULL,"
    "  PRIMARY KEY (day, dim, has_level, level, outcome, player_no)"
    ") WITHOUT ROWID;"
    "INSERT INTO player_levels_by_day SELECT has_level, level, outcome, day, dim, player_no FROM player_levels;"
    "DROP TABLE player_levels;"
    "ALTER TABLE player_levels_by_day RENAME TO player_levels;"
    "INSERT INTO player_levels_ever (player_no, has_level, level, outcome) "
    "SELECT DISTINCT player_no, has_level, level, outcome FROM player_levels WHERE outcome IN (0, 1);"
    "INSERT INTO level_players (has_level, level, outcome, players) "
    "SELECT has_level, level, outcome, COUNT(*) FROM player_levels_ever GROUP BY has_level, level, outcome;"
    "INSERT INTO cohorts (day, dim, installs, d1, d7, d14, d30) "
    "SELECT day, dim, COUNT(*), SUM(returns & 1 <> 0), SUM(returns & 2 <> 0), SUM(returns & 4 <> 0), "
    "  SUM(returns & 8 <> 0) FROM ("
    "  SELECT p.day, p.dim, "
    "    (SELECT COALESCE(SUM(CASE a.day - p.day WHEN 1 THEN 1 WHEN 7 THEN 2 WHEN 14 THEN 4 ELSE 8 END), 0) "
    "     FROM player_days AS a WHERE a.player_no = p.player_no AND a.dim = 0 "
    "     AND a.day IN (p.day + 1, p.day + 7, p.day + 14, p.day + 30)) AS returns "
    "  FROM (SELECT player_no, first_dim AS dim, CASE WHEN first_time_ms >= 0 THEN first_time_ms / 86400000 "
    "        ELSE -((86399999 - first_time_ms) / 86400000) END AS day FROM players WHERE snapshots > 0) AS p"
    ") GROUP BY day, dim";

// Schemas 1 and 2 kept one row per snapshot in `snapshots` (schema 1 keyed by player and seq
// alone, without the digest column); the opening transaction regroups them into upload rows
// and drops the table.
inline constexpr const char* kHasSnapshotsTable =
    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'snapshots'";
inline constexpr const char* kSelectOldSnapshots =
    "SELECT player_id, seq, version, event_id, platform, time_ms, keys, digest FROM snapshots "
    "ORDER BY player_id, seq, digest";
inline constexpr const char* kSelectSchema1Snapshots =
    "SELECT player_id, seq, version, event_id, platform, time_ms, keys, '' FROM snapshots ORDER BY player_id, seq";
inline constexpr const char* kDropOldSnapshots = "DROP TABLE snapshots";

inline constexpr const char* kFindOverlappingUploads =
    "SELECT record_keys FROM uploads WHERE player_id = ?1 AND last_seq >= ?2 AND first_seq <= ?3";
inline constexpr const char* kInsertUpload =
    "INSERT INTO uploads (player_id, first_seq, last_seq, keys_file, record_keys, records) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// A player's uploads from a last seq on, below a first seq, in the order of their last seq.
inline constexpr const char* kSelectPlayerUploads =
    "SELECT upload_id, last_seq, record_keys, keys_file, records FROM uploads "
    "WHERE player_id = ?1 AND last_seq >= ?2 AND first_seq <= ?3 ORDER BY last_seq";
inline constexpr const char* kSelectAllUploads =
    "SELECT player_id, keys_file, record_keys, records, upload_id FROM uploads ORDER BY upload_id";
inline constexpr const char* kSelectEarlierUploads =
    "SELECT keys_file, record_keys, records FROM uploads WHERE player_id = ?1 AND upload_id < ?2 ORDER BY upload_id";
inline constexpr const char* kSelectKeysFiles = "SELECT keys_file, bytes FROM keys_files";
inline constexpr const char* kInsertKeysFile =
    "INSERT INTO keys_files (version, checksum, bytes) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (version, checksum) DO NOTHING";
inline constexpr const char* kSelectKeysFileId =
    "SELECT keys_file FROM keys_files WHERE version = ?1 AND checksum = ?2";
// The kept counts /api/stats answers with, read once when the file is opened.
inline constexpr const char* kCountPerEvent = "SELECT event_id, SUM(snapshots) FROM day_events GROUP BY event_id";
inline constexpr const char* kHoldsPlayer = "SELECT 1 FROM players WHERE player_id = ?1 AND snapshots > 0";
// The players after ?1 (from the first when NULL) in the byte order of their ids, at most ?2
// (-1: every one), read through the index on their ids.
inline constexpr const char* kCountPlayersAfter =
    "SELECT player_id, snapshots FROM players WHERE (?1 IS NULL OR player_id > ?1) AND snapshots > 0 "
    "ORDER BY player_id LIMIT ?2";
inline constexpr const char* kSelectLayout = "SELECT shard, shard_count FROM store_layout";
inline constexpr const char* kInsertLayout = "INSERT INTO store_layout (shard, shard_count) VALUES (?1, ?2)";

}  // namespace Orvane::Server
