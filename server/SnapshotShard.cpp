/*
 * Keeps one SQLite file of the split snapshot store. Store queues a batch and blocks on its
 * future; the writer thread takes everything queued and commits it as one transaction, then
 * answers each waiting caller. A commit that leaves the write-ahead log long wakes a second
 * thread, which checkpoints on a connection of its own. The writer and the read methods share the
 * main connection under dbMutex_, while the queue and the checkpoint flags have their own mutexes,
 * so uploads can queue during a commit.
 */
#include "server/SnapshotShard.h"

#include <sqlite3.h>

#include <limits>

#include "server/SnapshotSchema.h"

namespace Orvane::Server {
namespace {

using Platform::MakeError;

// A prepared statement finalized on scope exit. Values are always bound, never spliced into SQL.
class Statement {
public:
    // A failed prepare leaves stmt_ null. Stepping it then gives SQLITE_MISUSE, so a caller that
    // skips Prepared() still ends in its error branch.
    Statement(sqlite3* db, const char* sql) : db_(db) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Prepared() const { return rc_ == SQLITE_OK && stmt_; }
    // SQLITE_STATIC means SQLite keeps the pointer without copying: the text must stay alive and
    // unchanged until the statement is finalized or the parameter is bound anew.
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
    // The length comes from SQLite, not from a terminator, so embedded zero bytes survive. A NULL
    // column reads as an empty string.
    std::string Text(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string{};
    }
    // The message belongs to the connection's latest call, so it is read before anything else runs
    // on db_.
    std::string ErrorText() const { return sqlite3_errmsg(db_); }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    int rc_;
};

Platform::Status Exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) == SQLITE_OK) return Platform::Ok();
    // The message is copied before sqlite3_free releases it; freeing null does nothing.
    std::string why = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    return MakeError(why);
}

// Ties a file to its place in the split. A file without a layout row is claimed for this index;
// one that has a row must match it. A file created as part 2 and opened as part 3 is refused with
// "the file holds part 2 of 8, expected part 3 of 8". Runs inside PrepareSchema's transaction, so
// a claim is kept only if the whole preparation commits.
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
    // Set before the first statement, so a lock held by another connection is waited for, up to
    // ten seconds, before it becomes an error.
    sqlite3_busy_timeout(db, 10000);
    // WAL: readers never wait for the writer. FULL: a committed upload survives a power cut,
    // which matters because the device deletes its file once we answer 200. The size limit
    // trims the log file back after a busy spell.
    for (const char* pragma :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA journal_size_limit=67108864"}) {
        if (auto s = Exec(db, pragma); !s) return s;
    }
    Statement version(db, "PRAGMA user_version");
    if (!version.Prepared() || version.Step() != SQLITE_ROW) return MakeError(version.ErrorText());
    // A new database reports 0, which passes. A higher version than this server's is refused
    // before the tables are touched.
    std::int64_t found = version.Int(0);
    if (found > kSnapshotSchemaVersion) {
        return MakeError("the database was written by a newer server (schema " + std::to_string(found) + ")");
    }
    // IMMEDIATE takes the write lock at the start, so the tables, the layout row and the version
    // are checked and written as one unit, with no other writer in between.
    if (auto s = Exec(db, "BEGIN IMMEDIATE"); !s) return s;
    Platform::Status prepared = Exec(db, kSnapshotSchema);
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

Platform::Result<sqlite3*> OpenConnection(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    // Each connection is used by one thread at a time (behind dbMutex_, or the checkpoint
    // thread's own), so SQLite's per-connection locking is not needed.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails: it carries the message
        // and still has to be closed. It is null only when it could not be allocated.
        std::string why = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return MakeError("cannot open the snapshot database " + file.string() + ": " + why);
    }
    return db;
}

}  // namespace

// Until the constructor takes over the two connections and the insert statement, each failure has
// to release by hand what was opened so far.
Platform::Result<std::unique_ptr<SnapshotShard>> SnapshotShard::Open(const std::filesystem::path& file, int index) {
    auto db = OpenConnection(file);
    if (!db) return db.error();
    if (auto s = PrepareSchema(*db, index); !s) {
        sqlite3_close(*db);
        return MakeError("cannot prepare the snapshot database " + file.string() + ": " + s.error().message);
    }
    sqlite3_stmt* insert = nullptr;
    // PERSISTENT tells SQLite that the statement will be kept and reused for a long time.
    if (sqlite3_prepare_v3(*db, kInsertSnapshot, -1, SQLITE_PREPARE_PERSISTENT, &insert, nullptr) != SQLITE_OK) {
        std::string why = sqlite3_errmsg(*db);
        sqlite3_close(*db);
        return MakeError("cannot prepare the snapshot database " + file.string() + ": " + why);
    }
    auto checkpointDb = OpenConnection(file);
    if (!checkpointDb) {
        // The statement goes first: sqlite3_close refuses a connection that still has unfinalized
        // statements.
        sqlite3_finalize(insert);
        sqlite3_close(*db);
        return checkpointDb.error();
    }
    sqlite3_busy_timeout(*checkpointDb, 10000);
    return std::unique_ptr<SnapshotShard>(new SnapshotShard(*db, *checkpointDb, insert));
}

SnapshotShard::SnapshotShard(sqlite3* db, sqlite3* checkpointDb, sqlite3_stmt* insert)
    : db_(db), insert_(insert), checkpointDb_(checkpointDb) {
    // Checkpoints copy the log into the database file and sync it; done by the writer they
    // would hold up every upload of the group, so a thread of their own does them.
    static_cast<void>(Exec(db_, "PRAGMA wal_autocheckpoint=0"));
    sqlite3_wal_hook(db_, &SnapshotShard::OnCommit, this);
    // Started in the body, when all members are constructed, since both loops lock and wait at
    // once.
    writer_ = std::thread([this] { WriterLoop(); });
    checkpointer_ = std::thread([this] { CheckpointLoop(); });
}

SnapshotShard::~SnapshotShard() {
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    queueChanged_.notify_all();
    // The writer is joined first. It still commits what is queued, and those commits can call
    // OnCommit, which needs the checkpoint state.
    writer_.join();
    {
        std::lock_guard lock(checkpointMutex_);
        checkpointStopping_ = true;
    }
    checkpointWanted_.notify_all();
    checkpointer_.join();
    sqlite3_close(checkpointDb_);
    sqlite3_finalize(insert_);
    sqlite3_close(db_);  // the last connection: checkpoints what is left and removes the log
}

// SQLite calls this on the committing thread as part of the commit, so it only sets a flag and
// leaves the copying to CheckpointLoop. Several long commits before that thread wakes become one
// checkpoint.
int SnapshotShard::OnCommit(void* self, sqlite3*, const char*, int logPages) {
    auto* shard = static_cast<SnapshotShard*>(self);
    if (logPages >= kCheckpointPages) {
        {
            std::lock_guard lock(shard->checkpointMutex_);
            shard->checkpointDue_ = true;
        }
        shard->checkpointWanted_.notify_one();
    }
    // An error code here would make the COMMIT report failure although the data is committed.
    return SQLITE_OK;
}

void SnapshotShard::CheckpointLoop() {
    while (true) {
        {
            std::unique_lock lock(checkpointMutex_);
            checkpointWanted_.wait(lock, [this] { return checkpointStopping_ || checkpointDue_; });
            if (checkpointStopping_) return;
            // Cleared before the checkpoint runs, so a commit during it can ask for another.
            checkpointDue_ = false;
        }
        // PASSIVE: never waits for the writer; what it cannot copy now is copied next time.
        sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
}

// Blocks until the batch's group is committed or has failed; the outcome is the batch's own.
Platform::Result<StoreOutcome> SnapshotShard::Store(UploadBatch batch) {
    std::future<Platform::Result<StoreOutcome>> result;
    {
        std::lock_guard lock(queueMutex_);
        // Checked under the lock that guards the queue, so no batch is added after the writer has
        // seen it empty and left, which would leave its caller waiting forever.
        if (stopping_) return MakeError("the snapshot store is closing");
        queue_.push_back(PendingBatch{std::move(batch), {}});
        // Taken before the lock is released: after that the writer may move the batch out of
        // queue_.
        result = queue_.back().done.get_future();
    }
    queueChanged_.notify_one();
    return result.get();
}

void SnapshotShard::WriterLoop() {
    while (true) {
        std::vector<PendingBatch> group;
        {
            std::unique_lock lock(queueMutex_);
            queueChanged_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and everything queued is committed
            // Takes all that is waiting. Five uploads queued during one commit are written by the
            // next one together and share its sync to disk.
            group.swap(queue_);
        }
        CommitGroup(group);
    }
}

// Every batch of the group in one transaction: either all of them are committed or none is.
void SnapshotShard::CommitGroup(std::vector<PendingBatch>& group) {
    std::lock_guard lock(dbMutex_);
    // Held back until COMMIT succeeds, so no caller is told of rows that are later rolled back.
    std::vector<StoreOutcome> outcomes(group.size());
    auto failAll = [&](const std::string& why) {
        // A failed statement may already have ended the transaction; then there is nothing to undo.
        static_cast<void>(Exec(db_, "ROLLBACK"));
        for (auto& pending : group) pending.done.set_value(MakeError("storing the upload failed: " + why));
    };
    if (auto s = Exec(db_, "BEGIN IMMEDIATE"); !s) {
        // No transaction was opened, so there is none to roll back. A promise takes one value
        // only, hence the return here and after each failAll.
        for (auto& pending : group) pending.done.set_value(MakeError("storing the upload failed: " + s.error().message));
        return;
    }
    // The statement's bindings point into the group's records; each step is followed by a reset.
    auto bindText = [this](int i, const std::string& text) {
        sqlite3_bind_text(insert_, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    };
    for (std::size_t i = 0; i < group.size(); ++i) {
        const UploadBatch& batch = group[i].batch;
        outcomes[i].records = batch.records.size();
        // Bound once per batch: sqlite3_reset keeps bindings, so the player id stays in place for
        // all its records.
        bindText(1, batch.playerId);
        for (const SnapshotRecord& record : batch.records) {
            sqlite3_bind_int64(insert_, 2, record.seq);
            sqlite3_bind_int64(insert_, 3, record.version);
            sqlite3_bind_int64(insert_, 4, record.eventId);
            sqlite3_bind_int64(insert_, 5, record.platform);
            sqlite3_bind_int64(insert_, 6, record.timeMs);
            bindText(7, record.keysJson);
            if (sqlite3_step(insert_) != SQLITE_DONE) {
                // Copied first, because the calls below and the ROLLBACK can replace the
                // connection's message.
                std::string why = sqlite3_errmsg(db_);
                sqlite3_reset(insert_);
                sqlite3_clear_bindings(insert_);
                return failAll(why);
            }
            sqlite3_reset(insert_);
            // A record already stored is ignored by the insert and changes 0 rows, a new one 1. A
            // batch with sequence numbers 5, 6 and 7, of which 5 and 6 are stored, gives records 3
            // and added 1.
            outcomes[i].added += static_cast<std::size_t>(sqlite3_changes(db_));
        }
    }
    // Drops the pointers into the group, which is destroyed after this call.
    sqlite3_clear_bindings(insert_);
    if (auto s = Exec(db_, "COMMIT"); !s) return failAll(s.error().message);
    for (std::size_t i = 0; i < group.size(); ++i) group[i].done.set_value(outcomes[i]);
}

// Adds to what stats already holds, so one object can be passed from shard to shard. After an
// error it may hold part of this shard's counts.
Platform::Status SnapshotShard::AddStats(StoreStats& stats) const {
    std::lock_guard lock(dbMutex_);
    Statement perEvent(db_, kCountPerEvent);
    int rc;
    while ((rc = perEvent.Step()) == SQLITE_ROW) {
        stats.perEvent[static_cast<std::int32_t>(perEvent.Int(0))] += perEvent.Int(1);
        // The total is summed from the events alone; the player query below counts the same rows
        // again.
        stats.total += perEvent.Int(1);
    }
    if (rc != SQLITE_DONE) return MakeError("reading the statistics failed: " + perEvent.ErrorText());
    Statement perPlayer(db_, kCountPerPlayer);
    while ((rc = perPlayer.Step()) == SQLITE_ROW) stats.perPlayer[perPlayer.Text(0)] += perPlayer.Int(1);
    if (rc != SQLITE_DONE) return MakeError("reading the statistics failed: " + perPlayer.ErrorText());
    return Platform::Ok();
}

// Returns the player's records by rising sequence number, so a limit keeps the lowest ones; 0
// means no limit. An unknown player gives an empty list, not an error.
Platform::Result<std::vector<SnapshotRecord>> SnapshotShard::ReadSnapshots(const std::string& playerId,
                                                                          std::size_t limit) const {
    std::lock_guard lock(dbMutex_);
    Statement select(db_, kSelectPlayerSnapshots);
    select.Bind(1, playerId);
    // A negative LIMIT is none; so is a limit past the largest the query can take.
    const bool all = limit == 0 || limit > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
    select.Bind(2, all ? std::int64_t{-1} : static_cast<std::int64_t>(limit));
    std::vector<SnapshotRecord> records;
    int rc;
    while ((rc = select.Step()) == SQLITE_ROW) {
        // The columns are read in the order kSelectPlayerSnapshots names them; a change to that
        // query has to be matched here.
        records.push_back(SnapshotRecord{select.Int(0), static_cast<std::int32_t>(select.Int(1)),
                                         static_cast<std::int32_t>(select.Int(2)),
                                         static_cast<std::int32_t>(select.Int(3)), select.Int(4), select.Text(5)});
    }
    if (rc != SQLITE_DONE) return MakeError("reading the snapshots failed: " + select.ErrorText());
    return records;
}

}  // namespace Orvane::Server
