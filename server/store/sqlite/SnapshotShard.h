// One SQLite file of the snapshot store (WAL). Each upload is stored in one transaction as one
// row holding only the records not stored yet (by player id, sequence number and record digest),
// with the kept figures raised in the same transaction; uploads that arrive together are
// committed together by the shard's writer thread, and a committed group is answered once its
// log is synced to disk: by the shard's sync thread while the writer goes on with the next group,
// or by the writer itself when no upload waits for it. Reads use a connection of their own, so they never wait for a
// commit, and decode the rows they return with the keys file each was stored under; the counts are kept in memory as
// rows are committed. Thread-safe.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orvane/platform/common/Result.h"
#include "server/store/KeptKeysFile.h"
#include "server/store/SnapshotRecord.h"
#include "server/store/SnapshotStorage.h"
#include "server/store/StoredPage.h"
#include "server/store/sqlite/FigureTables.h"
#include "server/store/sqlite/HandOffQueue.h"

struct sqlite3;
struct sqlite3_stmt;

namespace Orvane::Server {

// Receives one line per trouble the store meets on its own threads (a failed checkpoint).
using StoreLog = std::function<void(const std::string&)>;

class SnapshotShard {
public:
    // Opens (creating or migrating when needed) the file of shard `index`, keeping the keys
    // files `keep` in it first; a file made for another shard or another split is refused.
    static Platform::Result<std::unique_ptr<SnapshotShard>> Open(const std::filesystem::path& file, int index,
                                                                 StoreLog log = {}, const KeptKeysFiles& keep = {});
    // Waits for the uploads in flight to be committed, then closes the database.
    ~SnapshotShard();
    SnapshotShard(const SnapshotShard&) = delete;
    SnapshotShard& operator=(const SnapshotShard&) = delete;

    // Stores the batch; returns once it is committed (or failed, then nothing of it is stored).
    Platform::Result<StoreOutcome> Store(UploadBatch batch);
    // Keeps a keys file in this file (once); returns once it is committed.
    Platform::Status Keep(std::shared_ptr<const KeptKeysFile> keysFile);
    // The keys files kept in this file.
    KeptKeysFiles KeysFiles() const;
    // Counts every figure again from the stored uploads, in one transaction (the hourly answers,
    // which no upload row holds, are kept).
    Platform::Status RebuildFigures();

    // Adds answers to uploads to this file's counts per hour; with `carriedFrom`, only when no
    // counts of that name were carried into it before (then it is marked carried, in the same
    // transaction). Returns once it is committed.
    Platform::Status CountAnswers(const HourTally& answers, const std::string& carriedFrom = {});
    // Adds this file's counts per hour to `into`.
    Platform::Status AddAnswers(HourTally& into) const;

    // Adds the shard's total and counts per event, without its players (kept in memory).
    void AddTotals(StoreStats& stats) const;
    // Adds up to `limit` of the shard's players after `after` (byte order), with their counts,
    // read from its player rows: the players are never all held in memory.
    Platform::Status AddPlayers(const std::optional<std::string>& after, std::size_t limit,
                                std::map<std::string, std::int64_t>& into) const;
    // Adds the totals and every player (for tools and tests; no request asks for them all).
    Platform::Status AddStats(StoreStats& stats) const;
    // Whether a committed row holds a snapshot of the player, from its player row.
    Platform::Result<bool> HoldsPlayer(const std::string& playerId) const;
    // Groups committed so far, and syncs of the log that answered them, for the load bench.
    std::uint64_t Commits() const { return commits_; }
    std::uint64_t Syncs() const { return syncs_; }
    // Up to `limit` rows after `after`, and the cursor of the last one when more follow.
    Platform::Result<StoredPage> ReadStoredPage(const std::string& playerId, const std::optional<SnapshotCursor>& after,
                                                std::size_t limit) const;

    // The page size of a file made from now on. Each commit writes every page it touched to the
    // log, whole: the upload row's pages and a few pages of the figure tables, which at 2 KiB
    // take about half the bytes they do at SQLite's 4 KiB. A file keeps the size it was made with.
    static constexpr int kNewFilePageBytes = 2048;
    // The log is copied into the database once it holds this many bytes of pages (4 MiB).
    static constexpr std::int64_t kCheckpointLogBytes = 4 << 20;
    // A log this long that a passive checkpoint could not fold in is folded in while the writer
    // waits, so it cannot grow past about this size whatever the readers do.
    static constexpr std::int64_t kForcedCheckpointLogBytes = 4 * kCheckpointLogBytes;

private:
    // The batch stays the caller's, who waits for the outcome; so its memory is allocated and
    // freed on the caller's thread, and the writer spends no time freeing it. A pending job is
    // either a batch to store, a keys file to keep, answers to count or the figures to count again.
    struct PendingBatch {
        const UploadBatch* batch = nullptr;
        const HourTally* answers = nullptr;
        std::string carriedFrom;
        std::shared_ptr<const KeptKeysFile> keep;
        bool rebuild = false;
        std::promise<Platform::Result<StoreOutcome>> done;
        StoreOutcome outcome;      // once committed, answered after the sync
        std::uint64_t commit = 0;  // the group's number among the commits
    };
    SnapshotShard(std::string name, sqlite3* db, int logFd, sqlite3* readDb, sqlite3* checkpointDb, StoreStats counts,
                  StoreLog log, int pageBytes);
    Platform::Result<StoreOutcome> Submit(PendingBatch pending);
    Platform::Status StoreBatch(const UploadBatch& batch, StoreOutcome& outcome, StoreStats& added);
    static bool StoresAsItCame(const UploadBatch& batch);
    Platform::Status StoreWhole(const UploadBatch& batch, StoreOutcome& outcome, StoreStats& added);
    Platform::Result<std::int64_t> KeepInTransaction(const std::shared_ptr<const KeptKeysFile>& keysFile);
    Platform::Status LoadKeysFiles();
    Platform::Status RebuildInTransaction();
    Platform::Status CountInTransaction(const HourTally& answers, const std::string& carriedFrom);
    std::shared_ptr<const KeptKeysFile> KeysFileOf(std::int64_t localId) const;
    FactKeys NewestNames() const;
    void WriterLoop();
    void CommitGroup(std::vector<PendingBatch>& group);
    void SyncLoop();
    void SyncAndAnswer(std::vector<PendingBatch>& synced);
    static void FailAll(std::vector<PendingBatch>& group, const Platform::Error& why);
    static int OnCommit(void* self, sqlite3* db, const char* name, int logPages);
    void BoundTheLog();
    void CheckpointLoop();
    void Checkpoint();

    struct WriterStatements;
    struct ReadStatements;

    std::string name_;                                    // the file, for log lines
    sqlite3* db_;                                         // written by the writer thread only
    std::unique_ptr<WriterStatements> writerStatements_;  // on db_, the writer's
    int logFd_;                                           // the file's write-ahead log, synced by the sync thread
    std::unique_ptr<FigureTables> figures_;               // on db_, the writer's
    sqlite3* readDb_;                                     // reads, one at a time
    std::unique_ptr<ReadStatements> readStatements_;      // on readDb_, under readMutex_
    mutable std::mutex readMutex_;
    sqlite3* checkpointDb_;  // used by the checkpoint thread only
    StoreLog log_;

    mutable std::mutex keysMutex_;
    std::map<std::int64_t, std::shared_ptr<const KeptKeysFile>> keysFiles_;  // by their id in this file
    std::map<KeysFileId, std::int64_t> keysFileIds_;

    int logPages_ = 0;           // in the log after the last commit; the writer's
    int checkpointPages_;        // kCheckpointLogBytes in this file's pages
    int forcedCheckpointPages_;  // kForcedCheckpointLogBytes in this file's pages
    std::atomic<std::uint64_t> commits_{0};
    std::atomic<std::uint64_t> syncs_{0};
    std::uint64_t lastWritingCommit_ = 0;          // the last commit that wrote; the writer's
    std::atomic<std::uint64_t> syncedThrough_{0};  // every commit up to this one is on disk
    std::uint64_t lastHandedCommit_ = 0;           // the last handed to the sync thread; the writer's
    mutable std::mutex countsMutex_;
    StoreStats counts_;  // of the committed rows: the total and per event, never per player

    std::mutex checkpointRunning_;  // held by whichever thread runs a checkpoint
    std::mutex checkpointMutex_;
    std::condition_variable checkpointWanted_;
    bool checkpointDue_ = false;
    bool checkpointStopping_ = false;
    std::thread checkpointer_;

    HandOffQueue<PendingBatch> committed_;  // committed, waiting for their sync
    std::thread syncer_;

    HandOffQueue<PendingBatch> queue_;
    std::thread writer_;
};

}  // namespace Orvane::Server
