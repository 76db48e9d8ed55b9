#include "server/store/sqlite/SnapshotShard.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "orvane/platform/files/DurableFile.h"
#include "server/store/sqlite/SnapshotSchema.h"

namespace Orvane::Server {
namespace {

using Platform::MakeError;

// A prepared statement finalized on scope exit. Values are always bound, never spliced into SQL.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Prepared() const { return rc_ == SQLITE_OK && stmt_; }
    void Bind(int i, const std::string& text) {
        sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }
    void Bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return sqlite3_step(stmt_); }
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string Text(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string{};
    }
    std::string ErrorText() const { return sqlite3_errmsg(db_); }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    int rc_;
};

Platform::Status Exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) == SQLITE_OK) return Platform::Ok();
    std::string why = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    return MakeError(why);
}

Platform::Status CheckLayout(sqlite3* db, int index) {
    Statement layout(db, kSelectLayout);
    if (!layout.Prepared()) return MakeError(layout.ErrorText());
    int rc = layout.Step();
    if (rc == SQLITE_ROW) {
        if (layout.Int(0) != index || layout.Int(1) != kSnapshotShardCount) {
            return MakeError("the file holds part " + std::to_string(layout.Int(0)) + " of " +
                             std::to_string(layout.Int(1)) + ", expected part " + std::to_string(index) + " of " +
                             std::to_string(kSnapshotShardCount));
        }
        return Platform::Ok();
    }
    if (rc != SQLITE_DONE) return MakeError(layout.ErrorText());
    Statement insert(db, kInsertLayout);
    insert.Bind(1, std::int64_t{index});
    insert.Bind(2, std::int64_t{kSnapshotShardCount});
    if (insert.Step() != SQLITE_DONE) return MakeError(insert.ErrorText());
    return Platform::Ok();
}

Platform::Status PrepareSchema(sqlite3* db, int index) {
    sqlite3_busy_timeout(db, 10000);
    // WAL: readers never wait for the writer. An answered upload must survive a power cut,
    // because the device deletes its file once we answer 200; the log is synced before the
    // answer, as synchronous=FULL would sync it inside COMMIT, but by the shard's sync thread,
    // so the writer need not wait for the disk (NORMAL: COMMIT itself does not sync; a log that
    // lost its last frames to a power cut stays consistent, and no answered upload is among
    // them). Checkpoints sync the log and the database either way. The size limit trims the log
    // file back after a busy spell.
    for (const char* pragma :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA journal_size_limit=67108864"}) {
        if (auto s = Exec(db, pragma); !s) return s;
    }
    if (auto s = Exec(db, "BEGIN IMMEDIATE"); !s) return s;
    std::int64_t found = 0;
    Platform::Status prepared = Platform::Ok();
    {
        // Finished before the migration below, which cannot drop a table while a statement runs.
        Statement version(db, "PRAGMA user_version");
        if (!version.Prepared() || version.Step() != SQLITE_ROW) {
            prepared = MakeError(version.ErrorText());
        } else {
            found = version.Int(0);
        }
    }
    if (prepared && found > kSnapshotSchemaVersion) {
        prepared = MakeError("the database was written by a newer server (schema " + std::to_string(found) + ")");
    }
    const bool fromSchema1 = found == 1;
    if (prepared && fromSchema1) prepared = Exec(db, kSetAsideSchema1);
    if (prepared) prepared = Exec(db, kSnapshotSchema);
    if (prepared && fromSchema1) prepared = Exec(db, kCopyFromSchema1);
    if (prepared) prepared = CheckLayout(db, index);
    if (prepared) {
        std::string setVersion = "PRAGMA user_version=" + std::to_string(kSnapshotSchemaVersion);
        prepared = Exec(db, setVersion.c_str());
    }
    if (!prepared) {
        static_cast<void>(Exec(db, "ROLLBACK"));
        return prepared;
    }
    return Exec(db, "COMMIT");
}

struct RowCounts {
    StoreStats stats;
    std::int64_t digestless = 0;  // rows stored without a digest
};

// The counts of the stored rows, read once when the file is opened; from then on they are kept
// as rows are committed.
Platform::Result<RowCounts> CountRows(sqlite3* db) {
    RowCounts counts;
    StoreStats& stats = counts.stats;
    Statement perEvent(db, kCountPerEvent);
    int rc;
    while ((rc = perEvent.Step()) == SQLITE_ROW) {
        stats.perEvent[static_cast<std::int32_t>(perEvent.Int(0))] += perEvent.Int(1);
        stats.total += perEvent.Int(1);
        counts.digestless += perEvent.Int(2);
    }
    if (rc != SQLITE_DONE) return MakeError("counting the snapshots failed: " + perEvent.ErrorText());
    Statement perPlayer(db, kCountPerPlayer);
    while ((rc = perPlayer.Step()) == SQLITE_ROW) stats.perPlayer[perPlayer.Text(0)] += perPlayer.Int(1);
    if (rc != SQLITE_DONE) return MakeError("counting the snapshots failed: " + perPlayer.ErrorText());
    return counts;
}

SnapshotRecord RowOf(const Statement& row) {
    return SnapshotRecord{row.Int(0),
                          static_cast<std::int32_t>(row.Int(1)),
                          static_cast<std::int32_t>(row.Int(2)),
                          static_cast<std::int32_t>(row.Int(3)),
                          row.Int(4),
                          row.Text(5),
                          row.Text(6)};
}

// The database's write-ahead log, opened for syncing (SQLite keeps the same file, truncated
// at times, for as long as a connection is open), after the log and its folder are synced.
Platform::Result<int> OpenSyncedLog(const std::filesystem::path& file) {
    const std::filesystem::path log = file.string() + "-wal";
    ORVANE_RETURN_IF_ERROR(Platform::SyncFile(file.has_parent_path() ? file.parent_path() : "."));
    ORVANE_RETURN_IF_ERROR(Platform::SyncFile(log));
    const int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return MakeError("cannot open the log " + log.string() + ": " + std::strerror(errno));
    return fd;
}

Platform::Result<sqlite3*> OpenConnection(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    // Each connection is used by one thread at a time (the writer, the readers behind their
    // mutex, the checkpoint thread), so SQLite's per-connection locking is not needed.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        std::string why = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return MakeError("cannot open the snapshot database " + file.string() + ": " + why);
    }
    return db;
}

}  // namespace

Platform::Result<std::unique_ptr<SnapshotShard>> SnapshotShard::Open(const std::filesystem::path& file, int index,
                                                                     StoreLog log) {
    std::vector<sqlite3*> opened;
    auto closeAll = [&] {
        for (sqlite3* db : opened) sqlite3_close(db);
    };
    for (int i = 0; i < 3; ++i) {
        auto db = OpenConnection(file);
        if (!db) {
            closeAll();
            return db.error();
        }
        opened.push_back(*db);
    }
    sqlite3* db = opened[0];
    sqlite3* readDb = opened[1];
    sqlite3* checkpointDb = opened[2];
    auto fail = [&](const std::string& why) {
        closeAll();
        return MakeError("cannot prepare the snapshot database " + file.string() + ": " + why);
    };
    if (auto s = PrepareSchema(db, index); !s) return fail(s.error().message);
    // The log exists once the schema is prepared; it is synced here, with the folder that
    // holds it, so what the opening wrote is on disk before the first upload is answered.
    auto logFd = OpenSyncedLog(file);
    if (!logFd) return fail(logFd.error().message);
    const auto closeLogOnFailure = [&](const std::string& why) {
        ::close(*logFd);
        return fail(why);
    };
    sqlite3_busy_timeout(readDb, 10000);
    sqlite3_busy_timeout(checkpointDb, 10000);
    // A connection that has never read the database has not opened its log either, and a
    // checkpoint on it does nothing while reporting success; so each one reads once here.
    for (sqlite3* connection : {readDb, checkpointDb}) {
        if (auto s = Exec(connection, kSelectLayout); !s) return closeLogOnFailure(s.error().message);
    }
    auto counts = CountRows(readDb);
    if (!counts) return closeLogOnFailure(counts.error().message);
    sqlite3_stmt* findStored = nullptr;
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v3(db, kFindStoredSnapshot, -1, SQLITE_PREPARE_PERSISTENT, &findStored, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(db, kInsertSnapshot, -1, SQLITE_PREPARE_PERSISTENT, &insert, nullptr) != SQLITE_OK) {
        std::string why = sqlite3_errmsg(db);
        sqlite3_finalize(findStored);
        sqlite3_finalize(insert);
        return closeLogOnFailure(why);
    }
    return std::unique_ptr<SnapshotShard>(new SnapshotShard(file.filename().string(), db, *logFd, readDb, checkpointDb,
                                                            findStored, insert, std::move(counts->stats),
                                                            counts->digestless > 0, std::move(log)));
}

SnapshotShard::SnapshotShard(std::string name, sqlite3* db, int logFd, sqlite3* readDb, sqlite3* checkpointDb,
                             sqlite3_stmt* findStored, sqlite3_stmt* insert, StoreStats counts, bool holdsDigestless,
                             StoreLog log)
    : name_(std::move(name)),
      db_(db),
      logFd_(logFd),
      findStored_(findStored),
      insert_(insert),
      holdsDigestless_(holdsDigestless),
      readDb_(readDb),
      checkpointDb_(checkpointDb),
      log_(std::move(log)),
      counts_(std::move(counts)) {
    // Checkpoints copy the log into the database file and sync it; done by the writer they
    // would hold up every upload of the group, so a thread of their own does them.
    static_cast<void>(Exec(db_, "PRAGMA wal_autocheckpoint=0"));
    sqlite3_wal_hook(db_, &SnapshotShard::OnCommit, this);
    syncer_ = std::thread([this] { SyncLoop(); });
    writer_ = std::thread([this] { WriterLoop(); });
    checkpointer_ = std::thread([this] { CheckpointLoop(); });
}

SnapshotShard::~SnapshotShard() {
    queue_.Close();
    writer_.join();
    committed_.Close();
    syncer_.join();
    ::close(logFd_);
    {
        std::lock_guard lock(checkpointMutex_);
        checkpointStopping_ = true;
    }
    checkpointWanted_.notify_all();
    checkpointer_.join();
    sqlite3_close(checkpointDb_);
    sqlite3_close(readDb_);
    sqlite3_finalize(findStored_);
    sqlite3_finalize(insert_);
    sqlite3_close(db_);  // the last connection: checkpoints what is left and removes the log
}

int SnapshotShard::OnCommit(void* self, sqlite3*, const char*, int logPages) {
    auto* shard = static_cast<SnapshotShard*>(self);
    if (logPages >= kCheckpointPages) {
        {
            std::lock_guard lock(shard->checkpointMutex_);
            shard->checkpointDue_ = true;
        }
        shard->checkpointWanted_.notify_one();
    }
    return SQLITE_OK;
}

void SnapshotShard::CheckpointLoop() {
    while (true) {
        {
            std::unique_lock lock(checkpointMutex_);
            checkpointWanted_.wait(lock, [this] { return checkpointStopping_ || checkpointDue_; });
            if (checkpointStopping_) return;
            checkpointDue_ = false;
        }
        Checkpoint();
    }
}

void SnapshotShard::Checkpoint() {
    // PASSIVE never waits for the writer; what it cannot copy now is copied next time. Only a
    // log that has grown far past the mark despite that is folded in while the writer waits.
    int logFrames = -1;
    int copied = -1;
    int rc = sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied);
    const char* mode = "passive";
    if (rc == SQLITE_OK && logFrames >= kForcedCheckpointPages && copied < logFrames) {
        mode = "restart";
        rc = sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr, SQLITE_CHECKPOINT_RESTART, &logFrames, &copied);
    }
    if (rc != SQLITE_OK && log_) {
        log_(std::string("checkpoint of ") + name_ + " failed (" + mode + "): " + sqlite3_errmsg(checkpointDb_) +
             "; log " + std::to_string(logFrames) + " pages, " + std::to_string(copied) + " copied");
    }
}

Platform::Result<StoreOutcome> SnapshotShard::Store(UploadBatch batch) {
    PendingBatch pending{&batch, {}, {}};
    auto result = pending.done.get_future();
    if (!queue_.Push(std::move(pending))) return MakeError("the snapshot store is closing");
    return result.get();
}

void SnapshotShard::WriterLoop() {
    // Empty once the store is closing and everything queued is committed.
    for (auto group = queue_.TakeAll(); !group.empty(); group = queue_.TakeAll()) CommitGroup(group);
}

// Every batch of the group in one transaction: either all of them are committed or none is.
void SnapshotShard::CommitGroup(std::vector<PendingBatch>& group) {
    StoreStats added;  // counted once the group is committed
    auto rollBack = [&](const std::string& why) {
        // A failed statement may already have ended the transaction; then there is nothing to undo.
        static_cast<void>(Exec(db_, "ROLLBACK"));
        FailAll(group, why);
    };
    if (auto s = Exec(db_, "BEGIN IMMEDIATE"); !s) return FailAll(group, s.error().message);
    for (PendingBatch& pending : group) {
        const UploadBatch& batch = *pending.batch;
        pending.outcome.records = batch.records.size();
        for (const SnapshotRecord& record : batch.records) {
            auto stored = StoreRecord(batch.playerId, record);
            if (!stored) return rollBack(stored.error().message);
            if (*stored) {
                ++pending.outcome.added;
                ++added.total;
                ++added.perEvent[record.eventId];
                ++added.perPlayer[batch.playerId];
            }
        }
    }
    if (auto s = Exec(db_, "COMMIT"); !s) return rollBack(s.error().message);
    ++commits_;
    if (added.total > 0) {
        std::lock_guard lock(countsMutex_);
        counts_.total += added.total;
        for (const auto& [eventId, count] : added.perEvent) counts_.perEvent[eventId] += count;
        for (const auto& [playerId, count] : added.perPlayer) counts_.perPlayer[playerId] += count;
    }
    for (PendingBatch& pending : group) committed_.Push(std::move(pending));
}

void SnapshotShard::FailAll(std::vector<PendingBatch>& group, const std::string& why) {
    for (auto& pending : group) pending.done.set_value(MakeError("storing the upload failed: " + why));
}

// One sync answers every group committed before it: the log is written in order, so a group's
// frames are on disk once any later sync returns.
void SnapshotShard::SyncLoop() {
    // Empty once the store is closing and everything committed is answered.
    for (auto synced = committed_.TakeAll(); !synced.empty(); synced = committed_.TakeAll()) {
        if (::fdatasync(logFd_) == 0) {
            ++syncs_;
            for (auto& pending : synced) pending.done.set_value(pending.outcome);
            continue;
        }
        const std::string why = std::strerror(errno);
        if (log_) log_("syncing the log of " + name_ + " failed: " + why);
        FailAll(synced, "syncing the log failed: " + why);
    }
}

// The statements' bindings point into the record; each step is followed by a reset.
Platform::Result<bool> SnapshotShard::StoreRecord(const std::string& playerId, const SnapshotRecord& record) {
    const auto bindText = [](sqlite3_stmt* statement, int i, const std::string& text) {
        sqlite3_bind_text(statement, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    };
    // A row without a digest stands for any record at its sequence number, so once the file
    // holds one (or this record is one) the insert alone no longer tells.
    if (holdsDigestless_ || record.digest.empty()) {
        bindText(findStored_, 1, playerId);
        sqlite3_bind_int64(findStored_, 2, record.seq);
        bindText(findStored_, 3, record.digest);
        const int found = sqlite3_step(findStored_);
        if (found != SQLITE_ROW && found != SQLITE_DONE) {
            std::string why = sqlite3_errmsg(db_);
            sqlite3_reset(findStored_);
            return MakeError(why);
        }
        sqlite3_reset(findStored_);
        if (found == SQLITE_ROW) return false;
    }

    bindText(insert_, 1, playerId);
    sqlite3_bind_int64(insert_, 2, record.seq);
    sqlite3_bind_int64(insert_, 3, record.version);
    sqlite3_bind_int64(insert_, 4, record.eventId);
    sqlite3_bind_int64(insert_, 5, record.platform);
    sqlite3_bind_int64(insert_, 6, record.timeMs);
    bindText(insert_, 7, record.keysJson);
    bindText(insert_, 8, record.digest);
    if (sqlite3_step(insert_) != SQLITE_DONE) {
        std::string why = sqlite3_errmsg(db_);
        sqlite3_reset(insert_);
        return MakeError(why);
    }
    sqlite3_reset(insert_);
    const bool added = sqlite3_changes(db_) > 0;
    if (added && record.digest.empty()) holdsDigestless_ = true;
    return added;
}

void SnapshotShard::AddStats(StoreStats& stats) const {
    std::lock_guard lock(countsMutex_);
    stats.total += counts_.total;
    for (const auto& [eventId, count] : counts_.perEvent) stats.perEvent[eventId] += count;
    for (const auto& [playerId, count] : counts_.perPlayer) stats.perPlayer[playerId] += count;
}

Platform::Result<SnapshotPage> SnapshotShard::ReadPage(const std::string& playerId,
                                                       const std::optional<SnapshotCursor>& after,
                                                       std::size_t limit) const {
    limit = std::clamp<std::size_t>(limit, 1, SnapshotStorage::kMaxPageRows);
    std::lock_guard lock(readMutex_);
    Statement select(readDb_, kSelectPlayerPage);
    select.Bind(1, playerId);
    // Without a cursor the page starts before the smallest sequence number a record can hold.
    select.Bind(2, after ? after->seq : std::int64_t{std::numeric_limits<std::int32_t>::min()} - 1);
    const std::string digest = after ? after->digest : std::string{};
    select.Bind(3, digest);
    select.Bind(4, std::int64_t{digest.empty() ? 0 : 1});
    select.Bind(5, static_cast<std::int64_t>(limit + 1));  // one more tells whether a next page exists
    SnapshotPage page;
    page.records.reserve(limit);
    int rc;
    while ((rc = select.Step()) == SQLITE_ROW) {
        if (page.records.size() == limit) {
            page.next = SnapshotCursor{page.records.back().seq, page.records.back().digest};
            break;
        }
        page.records.push_back(RowOf(select));
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return MakeError("reading the snapshots failed: " + select.ErrorText());
    return page;
}

}  // namespace Orvane::Server
