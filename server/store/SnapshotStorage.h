// What the server needs of a snapshot store, whatever engine holds it: store an upload's
// snapshots exactly once in one transaction, answer the kept counts and one page of a player's
// snapshots, keep the keys files uploads are decoded with, and say whether it can answer at all.
// A failure carries its kind (Unavailable when the database does not answer, Io for a disk that
// failed, Corrupt for a damaged file), which the handlers turn into their status. The SQLite
// store (the embedded default) and the PostgreSQL store (a fleet of servers on one database)
// implement it. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvane/platform/common/Result.h"
#include "server/store/KeptKeysFile.h"
#include "server/store/SnapshotRecord.h"
#include "server/store/UploadAnswers.h"

namespace Orvane::Server {

// Where a page of a player's snapshots starts: after (seq, digest) in (seq, digest) order. An
// empty digest means "after every row of that seq".
struct SnapshotCursor {
    std::int64_t seq = 0;
    std::string digest;
};

// One page of the players the store holds, in the byte order of their ids, with their counts.
struct PlayerCount {
    std::string playerId;
    std::int64_t snapshots = 0;
    bool operator==(const PlayerCount&) const = default;
};
struct PlayersPage {
    std::vector<PlayerCount> players;
    std::optional<std::string> next;  // the last id of this page, set only when more players follow
};

struct SnapshotPage {
    std::vector<SnapshotRecord> records;  // in (seq, digest) order
    std::optional<SnapshotCursor> next;   // set only when more rows follow this page
};

struct StoredPage;

// The page of `counts` (every player, or more than a page's worth of them) after `after`.
PlayersPage PlayersPageOf(const std::map<std::string, std::int64_t>& counts, const std::optional<std::string>& after,
                          std::size_t limit);

class SnapshotStorage {
public:
    static constexpr std::size_t kMaxPageRows = 1000;

    virtual ~SnapshotStorage() = default;

    // Every record of the batch stored, or none (an error).
    virtual Platform::Result<StoreOutcome> Store(UploadBatch batch) = 0;
    // The kept counts; never a scan of the rows.
    virtual Platform::Result<StoreStats> ReadStats() const = 0;
    // Up to `limit` rows (1 .. kMaxPageRows) of the player's snapshots after `after` (from the
    // first row when absent), as read from the store, none of them decoded yet.
    virtual Platform::Result<StoredPage> ReadStoredPage(const std::string& playerId,
                                                        const std::optional<SnapshotCursor>& after,
                                                        std::size_t limit) const = 0;
    // The same page decoded.
    Platform::Result<SnapshotPage> ReadPage(const std::string& playerId, const std::optional<SnapshotCursor>& after,
                                            std::size_t limit) const;
    static constexpr std::size_t kMaxPlayersPage = 1000;
    // The total and the counts per event, without the players: an answer whose size does not
    // grow with them. By default ReadStats without its players.
    virtual Platform::Result<StoreStats> ReadTotals() const {
        auto stats = ReadStats();
        if (stats) stats->perPlayer.clear();
        return stats;
    }
    // Up to `limit` players (1 .. kMaxPlayersPage) whose ids come after `after` in byte order
    // (from the first when absent). By default from ReadStats; a store overrides it to answer
    // without holding every player at once.
    virtual Platform::Result<PlayersPage> ReadPlayers(const std::optional<std::string>& after, std::size_t limit) const;
    // Whether the store holds a snapshot of the player (asked for every upload while new players
    // are limited). By default from a page of one row; a store that keeps its players' counts in
    // memory answers from them.
    virtual Platform::Result<bool> HoldsPlayer(const std::string& playerId) const;
    // Whether the store answers now: asked by the health check (/healthz) alone.
    virtual bool Healthy() const = 0;
    // How many connections to its database the store has opened so far. A store that connects
    // again may have reached another database than before (a standby promoted after a failover,
    // which never had the last commits an asynchronous standby did not receive), so what was known
    // stored before may no longer be. Files of its own (SQLite) never change under it: 0.
    virtual std::uint64_t ConnectionsOpened() const { return 0; }

    // Keeps a keys file the server serves (once, however often it is kept), so uploads written
    // under it can be decoded and read back after the server has moved on to another.
    virtual Platform::Status KeepKeysFile(std::shared_ptr<const KeptKeysFile> keysFile) = 0;
    // Whether the store keeps an upload's records as their plain bytes, decoded when read; then
    // an upload batch need not carry the records' key values in their stored form.
    virtual bool DecodesOnRead() const = 0;
    // Every kept keys file, newest first.
    virtual Platform::Result<KeptKeysFiles> KeysFiles() const = 0;
    // Counts every kept figure again from the stored uploads.
    virtual Platform::Status RebuildFigures() = 0;

    // Adds answers to uploads (those not counted with their upload: see UploadBatch) to the
    // counts per hour, in one transaction.
    virtual Platform::Status CountAnswers(const HourTally& answers) = 0;
    // The answers counted per hour, by every server on the store.
    virtual Platform::Result<HourTally> ReadAnswers() const = 0;
};

}  // namespace Orvane::Server
