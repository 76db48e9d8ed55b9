// The server's snapshot database (SQLite, WAL). Each upload is stored in one transaction that
// adds only the (player id, sequence number) pairs not stored yet; concurrent uploads are
// committed together by one writer thread, one disk sync per group. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/Result.h"

struct sqlite3;

namespace Orvane::Server {

// One snapshot as stored; keysJson is the JSON array of KeyValuesJson.
struct SnapshotRecord {
    std::int64_t seq = 0;
    std::int32_t version = 0;
    std::int32_t eventId = 0;
    std::int32_t platform = 0;
    std::int64_t timeMs = 0;
    std::string keysJson;
};

// The snapshots of one upload file, all of one player.
struct UploadBatch {
    std::string playerId;
    std::vector<SnapshotRecord> records;
};

struct StoreOutcome {
    std::size_t records = 0;  // in the batch
    std::size_t added = 0;    // not stored before
};

struct StoreStats {
    std::int64_t total = 0;
    std::map<std::int32_t, std::int64_t> perEvent;
    std::map<std::string, std::int64_t> perPlayer;
};

class SnapshotStore {
public:
    // Opens (creating when needed) the database file; ":memory:" gives a private in-memory one.
    static Platform::Result<std::unique_ptr<SnapshotStore>> Open(const std::filesystem::path& file);
    // Waits for the uploads in flight to be committed, then closes the database.
    ~SnapshotStore();
    SnapshotStore(const SnapshotStore&) = delete;
    SnapshotStore& operator=(const SnapshotStore&) = delete;

    // Stores the batch; returns once it is committed (or failed, then nothing of it is stored).
    Platform::Result<StoreOutcome> Store(UploadBatch batch);

    Platform::Result<StoreStats> ReadStats() const;
    // The player's snapshots in sequence order; limit 0 means all.
    Platform::Result<std::vector<SnapshotRecord>> ReadSnapshots(const std::string& playerId, std::size_t limit) const;

private:
    struct PendingBatch {
        UploadBatch batch;
        std::promise<Platform::Result<StoreOutcome>> done;
    };

    explicit SnapshotStore(sqlite3* db);
    void WriterLoop();
    void CommitGroup(std::vector<PendingBatch>& group);

    sqlite3* db_;
    mutable std::mutex dbMutex_;  // one connection; its users take turns

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::vector<PendingBatch> queue_;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace Orvane::Server
