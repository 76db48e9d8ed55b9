// The server's snapshot database: kSnapshotShardCount SQLite files in the data folder, a player's
// snapshots always in the same one (chosen by a stable hash of the player id), so each upload is
// still stored in one transaction and each (player id, sequence number) at most once. Thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/Result.h"
#include "server/SnapshotRecord.h"
#include "server/SnapshotShard.h"

namespace Orvane::Server {

class SnapshotStore {
public:
    // Opens (creating when needed) the store's files in `folder`.
    static Platform::Result<std::unique_ptr<SnapshotStore>> Open(const std::filesystem::path& folder);

    // The file name of shard `index` inside the data folder.
    static std::string ShardFileName(int index);

    Platform::Result<StoreOutcome> Store(UploadBatch batch);
    Platform::Result<StoreStats> ReadStats() const;
    // The player's snapshots in sequence order; limit 0 means all.
    Platform::Result<std::vector<SnapshotRecord>> ReadSnapshots(const std::string& playerId, std::size_t limit) const;

private:
    explicit SnapshotStore(std::vector<std::unique_ptr<SnapshotShard>> shards) : shards_(std::move(shards)) {}
    SnapshotShard& ShardOf(const std::string& playerId) const;

    std::vector<std::unique_ptr<SnapshotShard>> shards_;
};

}  // namespace Orvane::Server
