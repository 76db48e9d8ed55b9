#include "server/store/sqlite/SnapshotShard.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <set>

#include "orvane/platform/common/ThreadName.h"
#include "orvane/platform/files/DurableFile.h"
#include "orvane/platform/sqlite/SqliteError.h"
#include "server/store/KeyValuesJson.h"
#include "server/store/PagePicker.h"
#include "server/store/RecordPacking.h"
#include "server/store/StoredKeys.h"
#include "server/store/UploadRowBuilder.h"
#include "server/store/UploadRowFormat.h"
#include "server/store/sqlite/SnapshotSchema.h"

namespace Orvane::Server {
namespace {

using Platform::MakeError;
using Platform::SqliteError;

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
    void Bind(int i, std::span<const std::uint8_t> bytes) {
        sqlite3_bind_blob(stmt_, i, bytes.empty() ? "" : static_cast<const void*>(bytes.data()),
                          static_cast<int>(bytes.size()), SQLITE_STATIC);
    }
    void BindNull(int i) { sqlite3_bind_null(stmt_, i); }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return sqlite3_step(stmt_); }
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string Text(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string{};
    }
    // Valid until the next step or reset.
    std::span<const std::uint8_t> Blob(int column) const {
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
        return {bytes, bytes ? static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)) : 0};
    }
    // The connection's last failure, of its kind, led by `context` when given.
    Platform::Error Failure(const std::string& context = "") const { return SqliteError(db_, context); }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    int rc_;
};

// Hands the player's uploads whose last seq is at least `fromLastSeq` and whose first seq is at
// most `maxFirstSeq` to the picker, in the order of their last seq, each upload once; with
// `untilFull` it stops once the picker holds more than a page. The last seq it reached.
template <typename KeysFileOf>
Platform::Result<std::int64_t> ScanPageUploads(Statement& select, const std::string& playerId, std::int64_t fromLastSeq,
                                               std::int64_t maxFirstSeq, bool untilFull, const KeysFileOf& keysFileOf,
                                               PagePicker& picker, std::set<std::int64_t>& seen) {
    select.Reset();
    select.Bind(1, playerId);
    select.Bind(2, fromLastSeq);
    select.Bind(3, maxFirstSeq);
    std::int64_t lastSeq = fromLastSeq;
    int rc;
    while ((rc = select.Step()) == SQLITE_ROW) {
        lastSeq = select.Int(1);
        if (!seen.insert(select.Int(0)).second) continue;
        ScannedUpload upload{select.Blob(2), select.Blob(4), !select.IsNull(3), nullptr};
        if (upload.namesKeysFile) upload.keysFile = keysFileOf(select.Int(3));
        ORVANE_RETURN_IF_ERROR(picker.Take(upload));
        if (untilFull && picker.Full()) break;
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return select.Failure("reading the snapshots failed");
    return lastSeq;
}

// Resets a kept statement when a read is done with it, so that its connection holds no read
// transaction until the next read.
struct ResetOnExit {
    Statement& statement;
    ~ResetOnExit() { statement.Reset(); }
};

Platform::Status Exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) == SQLITE_OK) return Platform::Ok();
    sqlite3_free(err);  // the connection holds the same message, with its code
    return SqliteError(db, "");
}

Platform::Status CheckLayout(sqlite3* db, int index) {
    Statement layout(db, kSelectLayout);
    if (!layout.Prepared()) return layout.Failure();
    int rc = layout.Step();
    if (rc == SQLITE_ROW) {
        if (layout.Int(0) != index || layout.Int(1) != kSnapshotShardCount) {
            return MakeError("the file holds part " + std::to_string(layout.Int(0)) + " of " +
                             std::to_string(layout.Int(1)) + ", expected part " + std::to_string(index) + " of " +
                             std::to_string(kSnapshotShardCount));
        }
        return Platform::Ok();
    }
    if (rc != SQLITE_DONE) return layout.Failure();
    Statement insert(db, kInsertLayout);
    insert.Bind(1, std::int64_t{index});
    insert.Bind(2, std::int64_t{kSnapshotShardCount});
    if (insert.Step() != SQLITE_DONE) return insert.Failure();
    return Platform::Ok();
}

// The keys file's id in this file, inserting it when it is not kept yet.
Platform::Result<std::int64_t> InsertKeysFile(sqlite3* db, const KeptKeysFile& keysFile) {
    Statement insert(db, kInsertKeysFile);
    insert.Bind(1, keysFile.id.version);
    insert.Bind(2, keysFile.id.checksum);
    insert.Bind(3, std::span<const std::uint8_t>(keysFile.bytes));
    if (insert.Step() != SQLITE_DONE) return insert.Failure("keeping the keys file failed");
    Statement select(db, kSelectKeysFileId);
    select.Bind(1, keysFile.id.version);
    select.Bind(2, keysFile.id.checksum);
    if (select.Step() != SQLITE_ROW) return select.Failure("keeping the keys file failed");
    return select.Int(0);
}

// Every kept keys file of the file, parsed, by its id there.
Platform::Result<std::map<std::int64_t, std::shared_ptr<const KeptKeysFile>>> ReadKeysFiles(sqlite3* db) {
    std::map<std::int64_t, std::shared_ptr<const KeptKeysFile>> files;
    Statement select(db, kSelectKeysFiles);
    int rc;
    while ((rc = select.Step()) == SQLITE_ROW) {
        const auto blob = select.Blob(1);
        auto parsed = KeptKeysFile::FromBytes(std::vector<std::uint8_t>(blob.begin(), blob.end()));
        if (!parsed) return MakeError("a kept keys file does not parse: " + parsed.error().Describe());
        files[select.Int(0)] = std::move(*parsed);
    }
    if (rc != SQLITE_DONE) return select.Failure("reading the kept keys files failed");
    return files;
}

// The names the figures read stored-form records with: the newest kept keys file's.
FactKeys NamesOf(const std::map<std::int64_t, std::shared_ptr<const KeptKeysFile>>& files) {
    KeptKeysFiles sorted;
    for (const auto& [id, file] : files) sorted.push_back(file);
    SortNewestFirst(sorted);
    return sorted.empty() ? FactKeys{} : sorted.front()->factKeys;
}

// The facts of the player's uploads stored before `uploadId`, in their order; `keysFileOf` finds
// a kept keys file by its id in the file.
Platform::Result<std::vector<SnapshotFacts>> EarlierFacts(
    sqlite3* db, const std::string& playerId, std::int64_t uploadId, const FactKeys& names,
    const std::function<std::shared_ptr<const KeptKeysFile>(std::int64_t)>& keysFileOf) {
    std::vector<SnapshotFacts> facts;
    Statement select(db, kSelectEarlierUploads);
    select.Bind(1, playerId);
    select.Bind(2, uploadId);
    int rc;
    while ((rc = select.Step()) == SQLITE_ROW) {
        std::shared_ptr<const KeptKeysFile> keysFile;
        if (!select.IsNull(0)) {
            keysFile = keysFileOf(select.Int(0));
            if (!keysFile) return MakeError("a stored upload names a keys file that is not kept");
        }
        ORVANE_ASSIGN_OR_RETURN(auto entries, UploadRowFormat::ReadEntries(select.Blob(1)));
        ORVANE_ASSIGN_OR_RETURN(auto more, UploadRowFormat::Facts(keysFile.get(), names, entries, select.Blob(2)));
        facts.insert(facts.end(), more.begin(), more.end());
    }
    if (rc != SQLITE_DONE) return select.Failure("reading the stored uploads failed");
    return facts;
}

Platform::Status InsertRow(Statement& insert, const std::string& playerId, std::optional<std::int64_t> keysFile,
                           const RowBuilder& row) {
    insert.Bind(1, playerId);
    insert.Bind(2, row.firstSeq);
    insert.Bind(3, row.lastSeq);
    if (keysFile) {
        insert.Bind(4, *keysFile);
    } else {
        insert.BindNull(4);
    }
    insert.Bind(5, std::span<const std::uint8_t>(row.keySet));
    std::vector<std::uint8_t> packed;
    insert.Bind(6, RecordPacking::Pack(row.records, row.lengths, packed));
    const int rc = insert.Step();
    insert.Reset();
    if (rc != SQLITE_DONE) return insert.Failure("storing the upload failed");
    return Platform::Ok();
}

}  // namespace

// The writer's statements, prepared once: every upload runs them.
// The page read's statement on the read connection, prepared once.
struct SnapshotShard::ReadStatements {
    explicit ReadStatements(sqlite3* db) : playerUploads(db, kSelectPlayerUploads) {}
    Statement playerUploads;
};

struct SnapshotShard::WriterStatements {
    explicit WriterStatements(sqlite3* db)
        : begin(db, "BEGIN IMMEDIATE"),
          commit(db, "COMMIT"),
          findOverlapping(db, kFindOverlappingUploads),
          insertUpload(db, kInsertUpload) {}
    bool Prepared() const {
        return begin.Prepared() && commit.Prepared() && findOverlapping.Prepared() && insertUpload.Prepared();
    }
    // Runs a statement that returns no rows.
    static Platform::Status Run(Statement& statement) {
        const int rc = statement.Step();
        Platform::Status done = Platform::Ok();
        if (rc != SQLITE_DONE) done = statement.Failure();
        statement.Reset();
        return done;
    }
    Statement begin;
    Statement commit;
    Statement findOverlapping;
    Statement insertUpload;
};

namespace {

// Rows of a store that kept one row per snapshot become upload rows, up to this many records
// each, per player in sequence order; their figures are counted as they go.
constexpr std::size_t kMigratedRecordsPerRow = 1000;

Platform::Status MigrateSnapshotRows(sqlite3* db, bool fromSchema1, const FactKeys& names) {
    FigureTables figures(db);
    {
        Statement select(db, fromSchema1 ? kSelectSchema1Snapshots : kSelectOldSnapshots);
        Statement insert(db, kInsertUpload);
        if (!select.Prepared() || !insert.Prepared()) return select.Failure();
        std::string player;
        RowBuilder row;
        std::vector<SnapshotFacts> facts;
        const auto flush = [&]() -> Platform::Status {
            if (row.count == 0) return Platform::Ok();
            ORVANE_RETURN_IF_ERROR(InsertRow(insert, player, std::nullopt, row));
            const std::int64_t uploadId = sqlite3_last_insert_rowid(db);
            ORVANE_RETURN_IF_ERROR(figures.Count(player, facts, [&] {
                return EarlierFacts(db, player, uploadId, names, [](std::int64_t) { return nullptr; });
            }));
            row = RowBuilder{};
            facts.clear();
            return Platform::Ok();
        };
        int rc;
        while ((rc = select.Step()) == SQLITE_ROW) {
            std::string rowPlayer = select.Text(0);
            if (rowPlayer != player || row.count == kMigratedRecordsPerRow) {
                ORVANE_RETURN_IF_ERROR(flush());
                player = std::move(rowPlayer);
            }
            SnapshotRecord record{select.Int(1),
                                  static_cast<std::int32_t>(select.Int(2)),
                                  static_cast<std::int32_t>(select.Int(3)),
                                  static_cast<std::int32_t>(select.Int(4)),
                                  select.Int(5),
                                  select.Text(6),
                                  select.Text(7)};
            const std::size_t before = row.records.size();
            UploadRowFormat::AppendStoredForm(row.records, record);
            row.Add(RowEntry{record.seq, static_cast<std::uint32_t>(row.records.size() - before),
                             UploadRowFormat::DigestKey(record.digest)});
            facts.push_back(names.Of(record.eventId, record.timeMs, KeyValuesJson::FromStored(record.keysJson)));
        }
        if (rc != SQLITE_DONE) return select.Failure("reading the snapshots to migrate failed");
        ORVANE_RETURN_IF_ERROR(flush());
    }
    return Exec(db, kDropOldSnapshots);
}

Platform::Status PrepareSchema(sqlite3* db, int index, const KeptKeysFiles& keep) {
    sqlite3_busy_timeout(db, 10000);
    // WAL: readers never wait for the writer. An answered upload must survive a power cut,
    // because the device deletes its file once we answer 200; the log is synced before the
    // answer, as synchronous=FULL would sync it inside COMMIT, but by the shard's sync thread,
    // so the writer need not wait for the disk (NORMAL: COMMIT itself does not sync; a log that
    // lost its last frames to a power cut stays consistent, and no answered upload is among
    // them). Checkpoints sync the log and the database either way. The size limit trims the log
    // file back after a busy spell.
    // The page size takes effect only in a file that holds nothing yet, before its log is made.
    const std::string pageSize = "PRAGMA page_size=" + std::to_string(SnapshotShard::kNewFilePageBytes);
    for (const char* pragma : {pageSize.c_str(), "PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                               "PRAGMA journal_size_limit=67108864"}) {
        if (auto s = Exec(db, pragma); !s) return s;
    }
    if (auto s = Exec(db, "BEGIN IMMEDIATE"); !s) return s;
    std::int64_t found = 0;
    bool holdsSnapshotRows = false;
    Platform::Status prepared = Platform::Ok();
    {
        // Finished before the migration below, which cannot drop a table while a statement runs.
        Statement version(db, "PRAGMA user_version");
        if (!version.Prepared() || version.Step() != SQLITE_ROW) {
            prepared = version.Failure();
        } else {
            found = version.Int(0);
        }
        Statement old(db, kHasSnapshotsTable);
        holdsSnapshotRows = old.Prepared() && old.Step() == SQLITE_ROW;
    }
    if (prepared && found > kSnapshotSchemaVersion) {
        prepared = MakeError("the database was written by a newer server (schema " + std::to_string(found) + ")");
    }
    for (const char* schema : {kLayoutSchema, kUploadSchema, kFigureSchema, kAnswerSchema}) {
        if (prepared) prepared = Exec(db, schema);
    }
    for (const auto& keysFile : keep) {
        if (!prepared) break;
        if (auto kept = InsertKeysFile(db, *keysFile); !kept) prepared = kept.error();
    }
    if (prepared && holdsSnapshotRows && found < kSnapshotSchemaVersion) {
        auto files = ReadKeysFiles(db);
        prepared = files ? MigrateSnapshotRows(db, found == 1, NamesOf(*files)) : Platform::Status(files.error());
    }
    if (prepared && found == 3) prepared = Exec(db, kCountKeptSinceSchema3);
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

// The counts of the stored snapshots, read once from the kept figures when the file is opened;
// from then on they are kept as uploads are committed.
Platform::Result<StoreStats> CountRows(sqlite3* db) {
    StoreStats stats;
    Statement perEvent(db, kCountPerEvent);
    int rc;
    while ((rc = perEvent.Step()) == SQLITE_ROW) {
        stats.perEvent[static_cast<std::int32_t>(perEvent.Int(0))] += perEvent.Int(1);
        stats.total += perEvent.Int(1);
    }
    if (rc != SQLITE_DONE) return perEvent.Failure("counting the snapshots failed");
    return stats;
}

// Adds the players after `after` (all of them when absent), at most `limit`, to `into`.
Platform::Status ReadPlayerCounts(sqlite3* db, const std::optional<std::string>& after, std::int64_t limit,
                                  std::map<std::string, std::int64_t>& into) {
    Statement select(db, kCountPlayersAfter);
    if (after) select.Bind(1, *after);
    select.Bind(2, limit);
    int rc;
    while ((rc = select.Step()) == SQLITE_ROW) into[select.Text(0)] += select.Int(1);
    if (rc != SQLITE_DONE) return select.Failure("reading the players failed");
    return Platform::Ok();
}

// Each page in the log comes after a header of this many bytes.
constexpr int kLogFrameHeaderBytes = 24;

// The file's page size, as it was made.
Platform::Result<int> PageBytes(sqlite3* db) {
    Statement pageSize(db, "PRAGMA page_size");
    if (!pageSize.Prepared() || pageSize.Step() != SQLITE_ROW) return pageSize.Failure("reading the page size failed");
    const std::int64_t bytes = pageSize.Int(0);
    if (bytes < 512) return MakeError("the file's page size reads " + std::to_string(bytes));
    return static_cast<int>(bytes);
}

// The database's write-ahead log, opened for syncing (SQLite keeps the same file, truncated
// at times, for as long as a connection is open), after the log and its folder are synced.
Platform::Result<int> OpenSyncedLog(const std::filesystem::path& file) {
    const std::filesystem::path log = file.string() + "-wal";
    ORVANE_RETURN_IF_ERROR(Platform::SyncFile(file.has_parent_path() ? file.parent_path() : "."));
    ORVANE_RETURN_IF_ERROR(Platform::SyncFile(log));
    const int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Platform::SystemError("cannot open the log " + log.string(), errno);
    return fd;
}

Platform::Result<sqlite3*> OpenConnection(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    // Each connection is used by one thread at a time (the writer, the readers behind their
    // mutex, the checkpoint thread), so SQLite's per-connection locking is not needed.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (const int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr); rc != SQLITE_OK) {
        auto error = SqliteError(db, rc, "cannot open the snapshot database " + file.string());
        sqlite3_close(db);
        return error;
    }
    return db;
}

}  // namespace

Platform::Result<std::unique_ptr<SnapshotShard>> SnapshotShard::Open(const std::filesystem::path& file, int index,
                                                                     StoreLog log, const KeptKeysFiles& keep) {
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
    auto fail = [&](const Platform::Error& why) {
        closeAll();
        return why.Within("cannot prepare the snapshot database " + file.string());
    };
    if (auto s = PrepareSchema(db, index, keep); !s) return fail(s.error());
    // The log exists once the schema is prepared; it is synced here, with the folder that
    // holds it, so what the opening wrote is on disk before the first upload is answered.
    auto logFd = OpenSyncedLog(file);
    if (!logFd) return fail(logFd.error());
    const auto closeLogOnFailure = [&](const Platform::Error& why) {
        ::close(*logFd);
        return fail(why);
    };
    sqlite3_busy_timeout(readDb, 10000);
    sqlite3_busy_timeout(checkpointDb, 10000);
    // A connection that has never read the database has not opened its log either, and a
    // checkpoint on it does nothing while reporting success; so each one reads once here.
    for (sqlite3* connection : {readDb, checkpointDb}) {
        if (auto s = Exec(connection, kSelectLayout); !s) return closeLogOnFailure(s.error());
    }
    auto counts = CountRows(readDb);
    if (!counts) return closeLogOnFailure(counts.error());
    auto pageBytes = PageBytes(db);
    if (!pageBytes) return closeLogOnFailure(pageBytes.error());
    std::unique_ptr<SnapshotShard> shard(new SnapshotShard(file.filename().string(), db, *logFd, readDb, checkpointDb,
                                                           std::move(*counts), std::move(log), *pageBytes));
    if (!shard->writerStatements_->Prepared()) {
        return SqliteError(db, "cannot prepare the snapshot database " + file.string());
    }
    if (auto loaded = shard->LoadKeysFiles(); !loaded) {
        return loaded.error().Within("cannot prepare the snapshot database " + file.string());
    }
    return shard;
}

SnapshotShard::SnapshotShard(std::string name, sqlite3* db, int logFd, sqlite3* readDb, sqlite3* checkpointDb,
                             StoreStats counts, StoreLog log, int pageBytes)
    : name_(std::move(name)),
      db_(db),
      writerStatements_(std::make_unique<WriterStatements>(db)),
      logFd_(logFd),
      figures_(std::make_unique<FigureTables>(db)),
      readDb_(readDb),
      readStatements_(std::make_unique<ReadStatements>(readDb)),
      checkpointDb_(checkpointDb),
      log_(std::move(log)),
      checkpointPages_(static_cast<int>(kCheckpointLogBytes / (pageBytes + kLogFrameHeaderBytes))),
      forcedCheckpointPages_(static_cast<int>(kForcedCheckpointLogBytes / (pageBytes + kLogFrameHeaderBytes))),
      counts_(std::move(counts)) {
    // Checkpoints copy the log into the database file and sync it; done by the writer they
    // would hold up every upload of the group, so a thread of their own does them.
    static_cast<void>(Exec(db_, "PRAGMA wal_autocheckpoint=0"));
    sqlite3_wal_hook(db_, &SnapshotShard::OnCommit, this);
    syncer_ = std::thread([this] {
        Platform::NameThisThread("store-sync");
        SyncLoop();
    });
    writer_ = std::thread([this] {
        Platform::NameThisThread("store-writer");
        WriterLoop();
    });
    checkpointer_ = std::thread([this] {
        Platform::NameThisThread("store-checkpt");
        CheckpointLoop();
    });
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
    readStatements_.reset();
    sqlite3_close(readDb_);
    figures_.reset();
    writerStatements_.reset();
    sqlite3_close(db_);  // the last connection: checkpoints what is left and removes the log
}
int SnapshotShard::OnCommit(void* self, sqlite3*, const char*, int logPages) {
    auto* shard = static_cast<SnapshotShard*>(self);
    shard->logPages_ = logPages;
    if (logPages >= shard->checkpointPages_) {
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
    std::lock_guard running(checkpointRunning_);
    int logFrames = -1;
    int copied = -1;
    int rc = sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied);
    const char* mode = "passive";
    if (rc == SQLITE_OK && logFrames >= forcedCheckpointPages_ && copied < logFrames) {
        mode = "restart";
        rc = sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr, SQLITE_CHECKPOINT_RESTART, &logFrames, &copied);
    }
    if (rc != SQLITE_OK && log_) {
        log_(std::string("checkpoint of ") + name_ + " failed (" + mode + "): " + sqlite3_errmsg(checkpointDb_) +
             "; log " + std::to_string(logFrames) + " pages, " + std::to_string(copied) + " copied");
    }
}

Platform::Status SnapshotShard::LoadKeysFiles() {
    std::lock_guard readLock(readMutex_);
    ORVANE_ASSIGN_OR_RETURN(auto files, ReadKeysFiles(readDb_));
    std::lock_guard lock(keysMutex_);
    keysFiles_ = std::move(files);
    keysFileIds_.clear();
    for (const auto& [localId, file] : keysFiles_) keysFileIds_[file->id] = localId;
    return Platform::Ok();
}

KeptKeysFiles SnapshotShard::KeysFiles() const {
    std::lock_guard lock(keysMutex_);
    KeptKeysFiles files;
    for (const auto& [localId, file] : keysFiles_) files.push_back(file);
    return files;
}

std::shared_ptr<const KeptKeysFile> SnapshotShard::KeysFileOf(std::int64_t localId) const {
    std::lock_guard lock(keysMutex_);
    auto found = keysFiles_.find(localId);
    return found == keysFiles_.end() ? nullptr : found->second;
}

FactKeys SnapshotShard::NewestNames() const {
    std::lock_guard lock(keysMutex_);
    return NamesOf(keysFiles_);
}

Platform::Result<std::int64_t> SnapshotShard::KeepInTransaction(const std::shared_ptr<const KeptKeysFile>& keysFile) {
    {
        std::lock_guard lock(keysMutex_);
        if (auto found = keysFileIds_.find(keysFile->id); found != keysFileIds_.end()) return found->second;
    }
    ORVANE_ASSIGN_OR_RETURN(const std::int64_t localId, InsertKeysFile(db_, *keysFile));
    // Known from here on; a group that rolls back reads the kept files again.
    std::lock_guard lock(keysMutex_);
    keysFiles_[localId] = keysFile;
    keysFileIds_[keysFile->id] = localId;
    return localId;
}

Platform::Result<StoreOutcome> SnapshotShard::Submit(PendingBatch pending) {
    auto result = pending.done.get_future();
    if (!queue_.Push(std::move(pending))) return Platform::UnavailableError("the snapshot store is closing");
    return result.get();
}

Platform::Result<StoreOutcome> SnapshotShard::Store(UploadBatch batch) {
    PendingBatch pending;
    pending.batch = &batch;
    return Submit(std::move(pending));
}

Platform::Status SnapshotShard::Keep(std::shared_ptr<const KeptKeysFile> keysFile) {
    PendingBatch pending;
    pending.keep = std::move(keysFile);
    ORVANE_RETURN_IF_ERROR(Submit(std::move(pending)));
    return Platform::Ok();
}

Platform::Status SnapshotShard::RebuildFigures() {
    PendingBatch pending;
    pending.rebuild = true;
    ORVANE_RETURN_IF_ERROR(Submit(std::move(pending)));
    return Platform::Ok();
}

Platform::Status SnapshotShard::CountAnswers(const HourTally& answers, const std::string& carriedFrom) {
    PendingBatch pending;
    pending.answers = &answers;
    pending.carriedFrom = carriedFrom;
    ORVANE_RETURN_IF_ERROR(Submit(std::move(pending)));
    return Platform::Ok();
}

Platform::Status SnapshotShard::CountInTransaction(const HourTally& answers, const std::string& carriedFrom) {
    if (!carriedFrom.empty()) {
        Statement mark(db_, kMarkCarried);
        mark.Bind(1, carriedFrom);
        if (mark.Step() != SQLITE_DONE) return mark.Failure("marking the carried counts failed");
        if (sqlite3_changes(db_) == 0) return Platform::Ok();  // carried before
    }
    return figures_->CountAnswers(answers);
}

Platform::Status SnapshotShard::AddAnswers(HourTally& into) const {
    std::lock_guard lock(readMutex_);
    Statement select(readDb_, kSelectAnswers);
    int rc;
    while ((rc = select.Step()) == SQLITE_ROW) {
        into[select.Int(0)][static_cast<UploadAnswer>(select.Int(1))] += select.Int(2);
    }
    if (rc != SQLITE_DONE) return select.Failure("reading the upload answers failed");
    return Platform::Ok();
}

void SnapshotShard::WriterLoop() {
    // Empty once the store is closing and everything queued is committed.
    for (auto group = queue_.TakeAll(); !group.empty(); group = queue_.TakeAll()) CommitGroup(group);
}

// Every batch of the group in one transaction: either all of them are committed or none is.
void SnapshotShard::CommitGroup(std::vector<PendingBatch>& group) {
    StoreStats added;  // counted once the group is committed
    bool rebuilt = false;
    auto rollBack = [&](const Platform::Error& why) {
        // A failed statement may already have ended the transaction; then there is nothing to undo.
        static_cast<void>(Exec(db_, "ROLLBACK"));
        figures_->Forget();
        static_cast<void>(LoadKeysFiles());
        FailAll(group, why);
    };
    BoundTheLog();
    if (auto s = WriterStatements::Run(writerStatements_->begin); !s) return FailAll(group, s.error());
    HourTally accepted;  // the group's accepted uploads, counted with them
    const std::int64_t changesBefore = sqlite3_total_changes64(db_);
    for (PendingBatch& pending : group) {
        Platform::Status done = Platform::Ok();
        if (pending.batch) {
            done = StoreBatch(*pending.batch, pending.outcome, added);
            if (pending.batch->acceptedHour) ++accepted[*pending.batch->acceptedHour].accepted;
        } else if (pending.answers) {
            done = CountInTransaction(*pending.answers, pending.carriedFrom);
        } else if (pending.keep) {
            auto kept = KeepInTransaction(pending.keep);
            if (!kept) done = kept.error();
        } else if (pending.rebuild) {
            done = RebuildInTransaction();
            rebuilt = true;
        }
        if (!done) return rollBack(done.error());
    }
    // The answers' counts alone need no sync of their own (a group of re-sends): what they add is
    // on disk with the next sync, and a kill keeps what was committed.
    const bool wrote = sqlite3_total_changes64(db_) != changesBefore;
    if (auto counted = figures_->CountAnswers(accepted); !counted) return rollBack(counted.error());
    if (auto s = WriterStatements::Run(writerStatements_->commit); !s) return rollBack(s.error());
    const std::uint64_t commit = ++commits_;
    if (wrote) lastWritingCommit_ = commit;
    if (rebuilt) {
        // The counts follow the figures counted again.
        if (auto recounted = CountRows(db_)) {
            std::lock_guard lock(countsMutex_);
            counts_ = std::move(*recounted);
        }
    } else if (added.total > 0) {
        std::lock_guard lock(countsMutex_);
        counts_.total += added.total;
        for (const auto& [eventId, count] : added.perEvent) counts_.perEvent[eventId] += count;
    }
    // A group that wrote nothing (re-sends only) needs no sync of its own: once every group that
    // wrote before it is on disk, it is answered now.
    if (!wrote && syncedThrough_ >= lastWritingCommit_) {
        for (PendingBatch& pending : group) pending.done.set_value(pending.outcome);
        return;
    }
    for (PendingBatch& pending : group) pending.commit = commit;
    // With no upload waiting to be committed and every group handed to the sync thread synced,
    // the writer syncs this group itself: nothing is held up by it, and the uploads that arrive
    // meanwhile are committed together next instead of each in a group of its own.
    if (syncedThrough_ >= lastHandedCommit_ && !queue_.HasWaiting()) return SyncAndAnswer(group);
    lastHandedCommit_ = commit;
    committed_.PushAll(group);
}

// The records of the batch not stored yet become one upload row, and the figures are raised by
// them; a batch with nothing new stores nothing.
Platform::Status SnapshotShard::StoreBatch(const UploadBatch& batch, StoreOutcome& outcome, StoreStats& added) {
    outcome.records = batch.records.size();
    if (batch.records.empty()) return Platform::Ok();
    std::int64_t firstSeq = batch.records.front().seq;
    std::int64_t lastSeq = firstSeq;
    for (const SnapshotRecord& record : batch.records) {
        firstSeq = std::min(firstSeq, record.seq);
        lastSeq = std::max(lastSeq, record.seq);
    }
    // The key sets of the player's rows that overlap the upload. A row whose key set is the
    // upload's own, byte for byte, holds every one of its records: a re-send of that upload.
    StoredKeys stored;
    bool overlaps = false;
    bool resent = false;
    {
        Statement& overlapping = writerStatements_->findOverlapping;
        overlapping.Bind(1, batch.playerId);
        overlapping.Bind(2, firstSeq);
        overlapping.Bind(3, lastSeq);
        int rc = SQLITE_DONE;
        Platform::Status read = Platform::Ok();
        const auto add = [&](std::int64_t seq, std::uint32_t, char digest, std::span<const std::uint8_t> bytes) {
            stored.Add(seq, digest, bytes);
        };
        while (read && !resent && (rc = overlapping.Step()) == SQLITE_ROW) {
            overlaps = true;
            const auto keySet = overlapping.Blob(0);
            resent = !batch.keySet.empty() && std::ranges::equal(keySet, batch.keySet);
            if (!resent) read = UploadRowFormat::VisitEntries(keySet, add);
        }
        if (read && !resent && rc != SQLITE_DONE) read = overlapping.Failure("finding the stored records failed");
        overlapping.Reset();
        if (!read) return read;
    }
    if (resent) return Platform::Ok();
    if (!overlaps && StoresAsItCame(batch)) return StoreWhole(batch, outcome, added);

    const bool plain = batch.keysFile != nullptr;
    std::optional<std::int64_t> keysFile;
    if (plain) {
        ORVANE_ASSIGN_OR_RETURN(keysFile, KeepInTransaction(batch.keysFile));
    }
    RowBuilder row;
    row.keySet.reserve(batch.records.size() * UploadRowFormat::kSha256EntryBytes);
    if (plain) row.records.reserve(batch.plain.size());
    std::vector<SnapshotFacts> facts;
    // While every record is new, the batch's own facts are counted as they are, uncopied.
    bool allNew = batch.facts.size() == batch.records.size();
    std::optional<FactKeys> names;
    for (std::size_t i = 0; i < batch.records.size(); ++i) {
        const SnapshotRecord& record = batch.records[i];
        UploadRowFormat::Sha256 sha256;
        std::string digestKey;
        const bool isSha256 = UploadRowFormat::Sha256Of(record.digest, sha256);
        if (!isSha256) digestKey = UploadRowFormat::DigestKey(record.digest);
        if (!(isSha256 ? stored.AddIfNew(record.seq, sha256) : stored.AddIfNew(record.seq, digestKey))) {
            if (allNew) {
                allNew = false;
                facts.assign(batch.facts.begin(), batch.facts.begin() + static_cast<std::ptrdiff_t>(i));
            }
            continue;
        }
        ORVANE_RETURN_IF_ERROR(row.AddRecord(batch, record, plain, isSha256 ? &sha256 : nullptr, std::move(digestKey)));
        if (!allNew) {
            if (i < batch.facts.size()) {
                facts.push_back(batch.facts[i]);
            } else {
                if (!names) names = NewestNames();
                facts.push_back(names->Of(record.eventId, record.timeMs, KeyValuesJson::FromStored(record.keysJson)));
            }
        }
        ++added.perEvent[record.eventId];
    }
    if (row.count == 0) return Platform::Ok();
    ORVANE_RETURN_IF_ERROR(InsertRow(writerStatements_->insertUpload, batch.playerId, keysFile, row));
    const std::int64_t uploadId = sqlite3_last_insert_rowid(db_);
    const std::span<const SnapshotFacts> counted = allNew ? std::span<const SnapshotFacts>(batch.facts) : facts;
    ORVANE_RETURN_IF_ERROR(figures_->Count(batch.playerId, counted, [&] {
        if (!names) names = NewestNames();
        return EarlierFacts(db_, batch.playerId, uploadId, *names,
                            [this](std::int64_t localId) { return KeysFileOf(localId); });
    }));
    outcome.added = row.count;
    added.total += static_cast<std::int64_t>(row.count);
    return Platform::Ok();
}

// Whether the batch can be stored as it came, once no stored row overlaps it: its key set made
// by the decoder, one entry per record, their sequence numbers rising (so none repeats another
// of the batch) and their plain bytes one run of `plain`.
bool SnapshotShard::StoresAsItCame(const UploadBatch& batch) {
    if (batch.keySet.empty() || !batch.keysFile || batch.facts.size() != batch.records.size()) return false;
    std::size_t entries = 0;
    std::size_t bytes = 0;
    std::int64_t previous = std::numeric_limits<std::int64_t>::min();
    bool rising = true;
    const auto visit = [&](std::int64_t seq, std::uint32_t length, char digest, std::span<const std::uint8_t>) {
        rising = rising && seq > previous && digest == 'h';
        previous = seq;
        bytes += length;
        ++entries;
    };
    if (!UploadRowFormat::VisitEntries(batch.keySet, visit) || !rising || entries != batch.records.size()) return false;
    const SnapshotRecord& first = batch.records.front();
    const SnapshotRecord& last = batch.records.back();
    const std::size_t end = std::size_t{last.plainOffset} + last.plainLength;
    return end <= batch.plain.size() && first.plainOffset <= last.plainOffset && end - first.plainOffset == bytes;
}

// Every record of the batch is new: its key set and its records' plain bytes are the row.
Platform::Status SnapshotShard::StoreWhole(const UploadBatch& batch, StoreOutcome& outcome, StoreStats& added) {
    ORVANE_ASSIGN_OR_RETURN(const std::int64_t keysFile, KeepInTransaction(batch.keysFile));
    const SnapshotRecord& first = batch.records.front();
    const SnapshotRecord& last = batch.records.back();
    const auto records =
        std::span<const std::uint8_t>(batch.plain)
            .subspan(first.plainOffset, std::size_t{last.plainOffset} + last.plainLength - first.plainOffset);
    Statement& insert = writerStatements_->insertUpload;
    insert.Bind(1, batch.playerId);
    insert.Bind(2, first.seq);
    insert.Bind(3, last.seq);
    insert.Bind(4, keysFile);
    insert.Bind(5, std::span<const std::uint8_t>(batch.keySet));
    std::vector<std::uint32_t> lengths;
    lengths.reserve(batch.records.size());
    for (const SnapshotRecord& record : batch.records) lengths.push_back(record.plainLength);
    std::vector<std::uint8_t> packed;
    insert.Bind(6, RecordPacking::Pack(records, lengths, packed));
    const int rc = insert.Step();
    if (rc != SQLITE_DONE) {
        auto failure = insert.Failure("storing the upload failed");
        insert.Reset();
        return failure;
    }
    insert.Reset();
    const std::int64_t uploadId = sqlite3_last_insert_rowid(db_);
    std::optional<FactKeys> names;
    ORVANE_RETURN_IF_ERROR(figures_->Count(batch.playerId, batch.facts, [&] {
        names = NewestNames();
        return EarlierFacts(db_, batch.playerId, uploadId, *names,
                            [this](std::int64_t localId) { return KeysFileOf(localId); });
    }));
    for (const SnapshotRecord& record : batch.records) ++added.perEvent[record.eventId];
    outcome.added = batch.records.size();
    added.total += static_cast<std::int64_t>(batch.records.size());
    return Platform::Ok();
}

Platform::Status SnapshotShard::RebuildInTransaction() {
    ORVANE_RETURN_IF_ERROR(Exec(db_, kClearFigures));
    figures_->Forget();
    const FactKeys names = NewestNames();
    Statement uploads(db_, kSelectAllUploads);
    int rc;
    while ((rc = uploads.Step()) == SQLITE_ROW) {
        const std::string player = uploads.Text(0);
        std::shared_ptr<const KeptKeysFile> keysFile;
        if (!uploads.IsNull(1)) {
            keysFile = KeysFileOf(uploads.Int(1));
            if (!keysFile) return MakeError("a stored upload names a keys file that is not kept");
        }
        ORVANE_ASSIGN_OR_RETURN(auto entries, UploadRowFormat::ReadEntries(uploads.Blob(2)));
        ORVANE_ASSIGN_OR_RETURN(auto facts, UploadRowFormat::Facts(keysFile.get(), names, entries, uploads.Blob(3)));
        const std::int64_t uploadId = uploads.Int(4);
        ORVANE_RETURN_IF_ERROR(figures_->Count(player, facts, [&] {
            return EarlierFacts(db_, player, uploadId, names,
                                [this](std::int64_t localId) { return KeysFileOf(localId); });
        }));
    }
    if (rc != SQLITE_DONE) return uploads.Failure("reading the stored uploads failed");
    return Platform::Ok();
}

// The checkpoint thread keeps the log short while it keeps pace; should it fall behind (a busy
// machine) or be held off by readers, the writer folds the log in itself before it writes more,
// so the log never holds much more than kForcedCheckpointLogBytes however the threads are scheduled.
void SnapshotShard::BoundTheLog() {
    if (logPages_ < forcedCheckpointPages_) return;
    // SQLite refuses a checkpoint at once, without waiting, while another one runs; so the
    // checkpoint thread's is waited for (it never waits itself), and this one then waits for
    // the readers. Only a reader holding its transaction past the busy time-out leaves the log
    // longer.
    std::lock_guard running(checkpointRunning_);
    int logFrames = -1;
    int copied = -1;
    const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_RESTART, &logFrames, &copied);
    if (rc == SQLITE_OK) {
        logPages_ = 0;
    } else if (log_) {
        log_(std::string("checkpoint of ") + name_ + " failed (writer): " + sqlite3_errmsg(db_) + "; log " +
             std::to_string(logFrames) + " pages, " + std::to_string(copied) + " copied");
    }
}

void SnapshotShard::FailAll(std::vector<PendingBatch>& group, const Platform::Error& why) {
    for (auto& pending : group) pending.done.set_value(why.Within("storing the upload failed"));
}

// One sync answers every group committed before it: the log is written in order, so a group's
// frames are on disk once any later sync returns.
void SnapshotShard::SyncLoop() {
    // Empty once the store is closing and everything committed is answered.
    for (auto synced = committed_.TakeAll(); !synced.empty(); synced = committed_.TakeAll()) SyncAndAnswer(synced);
}

// `synced` holds groups in the order they committed, the last of them the latest commit.
void SnapshotShard::SyncAndAnswer(std::vector<PendingBatch>& synced) {
    if (::fdatasync(logFd_) != 0) {
        const auto why = Platform::SystemError("syncing the log failed", errno);
        if (log_) log_("syncing the log of " + name_ + " failed: " + std::strerror(why.osError));
        return FailAll(synced, why);
    }
    ++syncs_;
    syncedThrough_ = synced.back().commit;
    for (auto& pending : synced) pending.done.set_value(pending.outcome);
}

void SnapshotShard::AddTotals(StoreStats& stats) const {
    std::lock_guard lock(countsMutex_);
    stats.total += counts_.total;
    for (const auto& [eventId, count] : counts_.perEvent) stats.perEvent[eventId] += count;
}

Platform::Status SnapshotShard::AddPlayers(const std::optional<std::string>& after, std::size_t limit,
                                           std::map<std::string, std::int64_t>& into) const {
    std::lock_guard lock(readMutex_);
    return ReadPlayerCounts(readDb_, after, static_cast<std::int64_t>(limit), into);
}

Platform::Result<bool> SnapshotShard::HoldsPlayer(const std::string& playerId) const {
    std::lock_guard lock(readMutex_);
    Statement select(readDb_, kHoldsPlayer);
    select.Bind(1, playerId);
    const int rc = select.Step();
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) return select.Failure("looking the player up failed");
    return false;
}

Platform::Status SnapshotShard::AddStats(StoreStats& stats) const {
    AddTotals(stats);
    std::lock_guard lock(readMutex_);
    return ReadPlayerCounts(readDb_, std::nullopt, -1, stats.perPlayer);
}

Platform::Result<StoredPage> SnapshotShard::ReadStoredPage(const std::string& playerId,
                                                           const std::optional<SnapshotCursor>& after,
                                                           std::size_t limit) const {
    PagePicker picker(after, limit);
    std::set<std::int64_t> seen;  // the second scan starts on the last seq of the first again
    std::lock_guard lock(readMutex_);
    Statement& select = readStatements_->playerUploads;
    const ResetOnExit resetAfter{select};
    const auto keysFileOf = [this](std::int64_t localId) { return KeysFileOf(localId); };
    // The player's uploads in the order of their last seq, from the cursor on, until a page and
    // one more are found; then those whose first seq is at most the largest of them.
    ORVANE_ASSIGN_OR_RETURN(const std::int64_t reached,
                            ScanPageUploads(select, playerId, picker.StartSeq(),
                                            std::numeric_limits<std::int64_t>::max(), true, keysFileOf, picker, seen));
    if (picker.Full()) {
        ORVANE_RETURN_IF_ERROR(
            ScanPageUploads(select, playerId, reached, picker.LargestSeq(), false, keysFileOf, picker, seen));
    }
    auto page = picker.Finish();
    if (!page) return page.error().Within("reading the snapshots failed");
    return page;
}

}  // namespace Orvane::Server
