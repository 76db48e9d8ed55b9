#include "server/SnapshotStore.h"

#include <sqlite3.h>

#include "server/SnapshotSchema.h"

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

Platform::Status PrepareSchema(sqlite3* db) {
    sqlite3_busy_timeout(db, 10000);
    // WAL: readers never wait for the writer. FULL: a committed upload survives a power cut,
    // which matters because the device deletes its file once we answer 200.
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
        if (auto s = Exec(db, pragma); !s) return s;
    }
    Statement version(db, "PRAGMA user_version");
    if (!version.Prepared() || version.Step() != SQLITE_ROW) return MakeError(version.ErrorText());
    std::int64_t found = version.Int(0);
    if (found > kSnapshotSchemaVersion) {
        return MakeError("the database was written by a newer server (schema " + std::to_string(found) + ")");
    }
    if (auto s = Exec(db, kSnapshotSchema); !s) return s;
    std::string setVersion = "PRAGMA user_version=" + std::to_string(kSnapshotSchemaVersion);
    return Exec(db, setVersion.c_str());
}

}  // namespace

Platform::Result<std::unique_ptr<SnapshotStore>> SnapshotStore::Open(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        std::string why = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return MakeError("cannot open the snapshot database " + file.string() + ": " + why);
    }
    if (auto s = PrepareSchema(db); !s) {
        sqlite3_close(db);
        return MakeError("cannot prepare the snapshot database " + file.string() + ": " + s.error().message);
    }
    return std::unique_ptr<SnapshotStore>(new SnapshotStore(db));
}

SnapshotStore::SnapshotStore(sqlite3* db) : db_(db), writer_([this] { WriterLoop(); }) {}

SnapshotStore::~SnapshotStore() {
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    queueChanged_.notify_all();
    writer_.join();
    sqlite3_close(db_);
}

Platform::Result<StoreOutcome> SnapshotStore::Store(UploadBatch batch) {
    std::future<Platform::Result<StoreOutcome>> result;
    {
        std::lock_guard lock(queueMutex_);
        if (stopping_) return MakeError("the snapshot store is closing");
        queue_.push_back(PendingBatch{std::move(batch), {}});
        result = queue_.back().done.get_future();
    }
    queueChanged_.notify_one();
    return result.get();
}

void SnapshotStore::WriterLoop() {
    while (true) {
        std::vector<PendingBatch> group;
        {
            std::unique_lock lock(queueMutex_);
            queueChanged_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and everything queued is committed
            group.swap(queue_);
        }
        CommitGroup(group);
    }
}

// Every batch of the group in one transaction: either all of them are committed or none is.
void SnapshotStore::CommitGroup(std::vector<PendingBatch>& group) {
    std::lock_guard lock(dbMutex_);
    std::vector<StoreOutcome> outcomes(group.size());
    auto failAll = [&](const std::string& why) {
        // A failed statement may already have ended the transaction; then there is nothing to undo.
        static_cast<void>(Exec(db_, "ROLLBACK"));
        for (auto& pending : group) pending.done.set_value(MakeError("storing the upload failed: " + why));
    };
    if (auto s = Exec(db_, "BEGIN IMMEDIATE"); !s) {
        for (auto& pending : group) pending.done.set_value(MakeError("storing the upload failed: " + s.error().message));
        return;
    }
    {
        Statement insert(db_,
                         "INSERT OR IGNORE INTO snapshots (player_id, seq, version, event_id, platform, time_ms, keys) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        if (!insert.Prepared()) return failAll(insert.ErrorText());
        for (std::size_t i = 0; i < group.size(); ++i) {
            const UploadBatch& batch = group[i].batch;
            outcomes[i].records = batch.records.size();
            for (const SnapshotRecord& record : batch.records) {
                insert.Bind(1, batch.playerId);
                insert.Bind(2, record.seq);
                insert.Bind(3, std::int64_t{record.version});
                insert.Bind(4, std::int64_t{record.eventId});
                insert.Bind(5, std::int64_t{record.platform});
                insert.Bind(6, record.timeMs);
                insert.Bind(7, record.keysJson);
                if (insert.Step() != SQLITE_DONE) return failAll(insert.ErrorText());
                outcomes[i].added += static_cast<std::size_t>(sqlite3_changes(db_));
                insert.Reset();
            }
        }
    }
    if (auto s = Exec(db_, "COMMIT"); !s) return failAll(s.error().message);
    for (std::size_t i = 0; i < group.size(); ++i) group[i].done.set_value(outcomes[i]);
}

Platform::Result<StoreStats> SnapshotStore::ReadStats() const {
    std::lock_guard lock(dbMutex_);
    StoreStats stats;
    Statement perEvent(db_, "SELECT event_id, COUNT(*) FROM snapshots GROUP BY event_id");
    int rc;
    while ((rc = perEvent.Step()) == SQLITE_ROW) {
        stats.perEvent[static_cast<std::int32_t>(perEvent.Int(0))] = perEvent.Int(1);
        stats.total += perEvent.Int(1);
    }
    if (rc != SQLITE_DONE) return MakeError("reading the statistics failed: " + perEvent.ErrorText());
    Statement perPlayer(db_, "SELECT player_id, COUNT(*) FROM snapshots GROUP BY player_id");
    while ((rc = perPlayer.Step()) == SQLITE_ROW) stats.perPlayer[perPlayer.Text(0)] = perPlayer.Int(1);
    if (rc != SQLITE_DONE) return MakeError("reading the statistics failed: " + perPlayer.ErrorText());
    return stats;
}

Platform::Result<std::vector<SnapshotRecord>> SnapshotStore::ReadSnapshots(const std::string& playerId,
                                                                          std::size_t limit) const {
    std::lock_guard lock(dbMutex_);
    Statement select(db_,
                     "SELECT seq, version, event_id, platform, time_ms, keys FROM snapshots "
                     "WHERE player_id = ?1 ORDER BY seq LIMIT ?2");
    select.Bind(1, playerId);
    select.Bind(2, limit == 0 ? std::int64_t{-1} : static_cast<std::int64_t>(limit));
    std::vector<SnapshotRecord> records;
    int rc;
    while ((rc = select.Step()) == SQLITE_ROW) {
        records.push_back(SnapshotRecord{select.Int(0), static_cast<std::int32_t>(select.Int(1)),
                                         static_cast<std::int32_t>(select.Int(2)),
                                         static_cast<std::int32_t>(select.Int(3)), select.Int(4), select.Text(5)});
    }
    if (rc != SQLITE_DONE) return MakeError("reading the snapshots failed: " + select.ErrorText());
    return records;
}

}  // namespace Orvane::Server
