// The analytics database's schema, in one place: one row per stored snapshot, keyed by the
// player id of its upload's header and its sequence number, so a record is stored once however
// often its file is uploaded.
#pragma once

namespace Orvane::Server {

// Raised when the schema changes; a database with a higher version is refused.
inline constexpr int kSnapshotSchemaVersion = 1;

// "keys" holds the snapshot's key values as the JSON array of KeyValuesJson, in record order.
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
    ") WITHOUT ROWID;";

}  // namespace Orvane::Server
