#include "server/store/sqlite/SqliteSnapshotStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>

#include "server/store/UploadTally.h"
#include "server/store/sqlite/SnapshotSchema.h"

namespace Orvane::Server {
namespace {

// FNV-1a: stable across builds and platforms, unlike std::hash, so a player stays in its file.
std::uint32_t StableHash(const std::string& text) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

// SQLite counts memory under one process-wide lock, which the shards' writers would fight
// over; the counts are not used. Must come before SQLite's first use; later it is refused,
// which only costs speed.
void TurnOffSqliteMemoryStatistics() {
    static std::once_flag once;
    std::call_once(once, [] { static_cast<void>(sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0)); });
}

}  // namespace

std::string SqliteSnapshotStore::ShardFileName(int index) { return SnapshotShardFileName(index); }

Platform::Result<std::unique_ptr<SqliteSnapshotStore>> SqliteSnapshotStore::Open(const std::filesystem::path& folder,
                                                                                 StoreLog log,
                                                                                 const KeptKeysFiles& keep) {
    TurnOffSqliteMemoryStatistics();
    std::vector<std::unique_ptr<SnapshotShard>> shards;
    for (int i = 0; i < kSnapshotShardCount; ++i) {
        ORVANE_ASSIGN_OR_RETURN(auto shard, SnapshotShard::Open(folder / ShardFileName(i), i, log, keep));
        shards.push_back(std::move(shard));
    }
    std::unique_ptr<SqliteSnapshotStore> store(new SqliteSnapshotStore(std::move(shards)));
    ORVANE_RETURN_IF_ERROR(store->CarryOlderTally(folder));
    return store;
}

// Servers before these counts were kept in the store kept them in a file of their own in the
// data folder; its counts are added to the first file once, marked carried in the same
// transaction. The old file is left as it was.
Platform::Status SqliteSnapshotStore::CarryOlderTally(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / UploadTally::kCarriedFileName;
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return Platform::Ok();
    auto counts = UploadTally::ReadCarriedFile(file);
    if (!counts) return counts.error().Within("cannot carry the upload counts of " + file.string() + " over");
    return shards_.front()->CountAnswers(*counts, UploadTally::kCarriedFileName);
}

SnapshotShard& SqliteSnapshotStore::ShardOf(const std::string& playerId) const {
    return *shards_[StableHash(playerId) % shards_.size()];
}

Platform::Result<StoreOutcome> SqliteSnapshotStore::Store(UploadBatch batch) {
    SnapshotShard& shard = ShardOf(batch.playerId);
    return shard.Store(std::move(batch));
}

Platform::Result<bool> SqliteSnapshotStore::HoldsPlayer(const std::string& playerId) const {
    return ShardOf(playerId).HoldsPlayer(playerId);
}

std::uint64_t SqliteSnapshotStore::Commits() const {
    std::uint64_t commits = 0;
    for (const auto& shard : shards_) commits += shard->Commits();
    return commits;
}

std::uint64_t SqliteSnapshotStore::Syncs() const {
    std::uint64_t syncs = 0;
    for (const auto& shard : shards_) syncs += shard->Syncs();
    return syncs;
}

Platform::Result<StoreStats> SqliteSnapshotStore::ReadStats() const {
    StoreStats stats;
    for (const auto& shard : shards_) ORVANE_RETURN_IF_ERROR(shard->AddStats(stats));
    return stats;
}

Platform::Result<StoreStats> SqliteSnapshotStore::ReadTotals() const {
    StoreStats stats;
    for (const auto& shard : shards_) shard->AddTotals(stats);
    return stats;
}

// Each file holds players of its own: the first `limit` after `after` of each, merged, hold the
// page and tell whether more follow.
Platform::Result<PlayersPage> SqliteSnapshotStore::ReadPlayers(const std::optional<std::string>& after,
                                                               std::size_t limit) const {
    limit = std::clamp<std::size_t>(limit, 1, kMaxPlayersPage);
    std::map<std::string, std::int64_t> firsts;
    for (const auto& shard : shards_) ORVANE_RETURN_IF_ERROR(shard->AddPlayers(after, limit + 1, firsts));
    return PlayersPageOf(firsts, after, limit);
}

Platform::Result<StoredPage> SqliteSnapshotStore::ReadStoredPage(const std::string& playerId,
                                                                 const std::optional<SnapshotCursor>& after,
                                                                 std::size_t limit) const {
    return ShardOf(playerId).ReadStoredPage(playerId, after, limit);
}

// Kept in every file, so each file decodes its own uploads.
Platform::Status SqliteSnapshotStore::KeepKeysFile(std::shared_ptr<const KeptKeysFile> keysFile) {
    for (const auto& shard : shards_) ORVANE_RETURN_IF_ERROR(shard->Keep(keysFile));
    return Platform::Ok();
}

Platform::Result<KeptKeysFiles> SqliteSnapshotStore::KeysFiles() const {
    KeptKeysFiles files;
    for (const auto& shard : shards_) {
        for (auto& file : shard->KeysFiles()) {
            const bool known =
                std::any_of(files.begin(), files.end(), [&](const auto& f) { return f->id == file->id; });
            if (!known) files.push_back(std::move(file));
        }
    }
    SortNewestFirst(files);
    return files;
}

// Spread over the files in turn, so no one writer takes every refusal.
Platform::Status SqliteSnapshotStore::CountAnswers(const HourTally& answers) {
    return shards_[nextAnswers_++ % shards_.size()]->CountAnswers(answers);
}

Platform::Result<HourTally> SqliteSnapshotStore::ReadAnswers() const {
    HourTally answers;
    for (const auto& shard : shards_) ORVANE_RETURN_IF_ERROR(shard->AddAnswers(answers));
    return answers;
}

Platform::Status SqliteSnapshotStore::RebuildFigures() {
    for (const auto& shard : shards_) ORVANE_RETURN_IF_ERROR(shard->RebuildFigures());
    return Platform::Ok();
}

}  // namespace Orvane::Server
