// One SQLite file of the snapshot store (WAL). Each upload is stored in one transaction that
// adds only the (player id, sequence number) pairs not stored yet; uploads that arrive together
// are committed together by the shard's writer thread, one disk sync per group. Thread-safe.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/common/Result.h"
#include "server/SnapshotRecord.h"

struct sqlite3;
struct sqlite3_stmt;

namespace Orvane::Server {

class SnapshotShard {
public:
    // Opens (creating when needed) the file of shard `index`; a file made for another shard or
    // another split is refused.
    static Platform::Result<std::unique_ptr<SnapshotShard>> Open(const std::filesystem::path& file, int index);
    // Waits for the uploads in flight to be committed, then closes the database.
    ~SnapshotShard();
    SnapshotShard(const SnapshotShard&) = delete;
    SnapshotShard& operator=(const SnapshotShard&) = delete;

    // Stores the batch; returns once it is committed (or failed, then nothing of it is stored).
    Platform::Result<StoreOutcome> Store(UploadBatch batch);

    // Adds this shard's counts to `stats`.
    Platform::Status AddStats(StoreStats& stats) const;
    // The player's snapshots in sequence order; limit 0 means all.
    Platform::Result<std::vector<SnapshotRecord>> ReadSnapshots(const std::string& playerId, std::size_t limit) const;

private:
    struct PendingBatch {
        UploadBatch batch;
        std::promise<Platform::Result<StoreOutcome>> done;
    };

    // The log is copied into the database once it holds this many pages (4 KiB each).
    static constexpr int kCheckpointPages = 1000;

    SnapshotShard(sqlite3* db, sqlite3* checkpointDb, sqlite3_stmt* insert);
    void WriterLoop();
    void CommitGroup(std::vector<PendingBatch>& group);
    static int OnCommit(void* self, sqlite3* db, const char* name, int logPages);
    void CheckpointLoop();

    sqlite3* db_;
    mutable std::mutex dbMutex_;  // one connection for writes and reads; its users take turns
    sqlite3_stmt* insert_;        // prepared once, used by the writer only
    sqlite3* checkpointDb_;       // used by the checkpoint thread only

    std::mutex checkpointMutex_;
    std::condition_variable checkpointWanted_;
    bool checkpointDue_ = false;
    bool checkpointStopping_ = false;
    std::thread checkpointer_;

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::vector<PendingBatch> queue_;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace Orvane::Server
