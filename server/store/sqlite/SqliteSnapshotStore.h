// The server's snapshot database: kSnapshotShardCount SQLite files in the data folder, a player's
// snapshots always in the same one (chosen by a stable hash of the player id), so each upload is
// still stored in one transaction and each record at most once. Thread-safe.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "orvane/platform/common/Result.h"
#include "server/store/SnapshotRecord.h"
#include "server/store/SnapshotStorage.h"
#include "server/store/sqlite/SnapshotShard.h"

namespace Orvane::Server {

class SqliteSnapshotStore : public SnapshotStorage {
public:
    // Opens (creating or migrating when needed) the store's files in `folder`, keeping `keep`
    // in them first (a migration reads the names of the figures' keys from the newest kept
    // keys file). `log` receives the troubles met later on the store's own threads.
    static Platform::Result<std::unique_ptr<SqliteSnapshotStore>> Open(const std::filesystem::path& folder,
                                                                       StoreLog log = {},
                                                                       const KeptKeysFiles& keep = {});

    // The file name of shard `index` inside the data folder.
    static std::string ShardFileName(int index);

    Platform::Result<StoreOutcome> Store(UploadBatch batch) override;
    Platform::Result<StoreStats> ReadStats() const override;
    Platform::Result<StoreStats> ReadTotals() const override;
    Platform::Result<PlayersPage> ReadPlayers(const std::optional<std::string>& after,
                                              std::size_t limit) const override;
    Platform::Result<bool> HoldsPlayer(const std::string& playerId) const override;
    Platform::Result<StoredPage> ReadStoredPage(const std::string& playerId, const std::optional<SnapshotCursor>& after,
                                                std::size_t limit) const override;
    bool Healthy() const override { return true; }
    Platform::Status KeepKeysFile(std::shared_ptr<const KeptKeysFile> keysFile) override;
    Platform::Result<KeptKeysFiles> KeysFiles() const override;
    bool DecodesOnRead() const override { return true; }
    Platform::Status RebuildFigures() override;
    Platform::Status CountAnswers(const HourTally& answers) override;
    Platform::Result<HourTally> ReadAnswers() const override;
    // Groups committed so far over every file, and the disk syncs that answered them.
    std::uint64_t Commits() const;
    std::uint64_t Syncs() const;

private:
    explicit SqliteSnapshotStore(std::vector<std::unique_ptr<SnapshotShard>> shards) : shards_(std::move(shards)) {}
    SnapshotShard& ShardOf(const std::string& playerId) const;
    Platform::Status CarryOlderTally(const std::filesystem::path& folder);

    std::vector<std::unique_ptr<SnapshotShard>> shards_;
    std::atomic<std::size_t> nextAnswers_{0};
};

}  // namespace Orvane::Server
