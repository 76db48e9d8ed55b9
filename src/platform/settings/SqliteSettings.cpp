#include "orvane/platform/settings/SqliteSettings.h"

#include <filesystem>

namespace Orvane::Platform {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS settings ("
    "  key TEXT PRIMARY KEY NOT NULL,"
    "  kind INTEGER NOT NULL,"  // 0 integer, 1 string
    "  int_value INTEGER,"
    "  text_value TEXT)";

constexpr std::int64_t kPageSize = 2048;
// 120 pages of 2 KiB and their frame headers: at most 248,672 bytes of log between checkpoints.
// Each checkpoint costs three syncs (the log, the database, the log's new header), so fewer
// pages would cost more syncs per commit.
constexpr const char* kLogBounds = "PRAGMA wal_autocheckpoint=120; PRAGMA journal_size_limit=262144";

// Opens the database ready for use: writable, with the table, and not damaged (an error of kind
// Corrupt when it is).
Result<SqliteDatabase> OpenDatabase(const std::string& path) {
    ORVANE_ASSIGN_OR_RETURN(auto db, SqliteDatabase::Open(path, SqliteDatabase::Access::ReadWriteCreate));
    // SQLite falls back to read-only when the file cannot be written; every write would fail.
    if (db.IsReadOnly()) return MakeError(ErrorKind::Io, "the file cannot be written");
    // In the log, a commit is one append and one sync. Pages of 2 KiB keep the append of a
    // commit that changes one page (the counter and the upload file's redo record share it)
    // inside one block of the disk most of the time. A store made before (rollback mode, 4 KiB
    // pages) is rebuilt so the first time it is opened.
    std::int64_t pageSize = 0;
    ORVANE_RETURN_IF_ERROR(db.Query("PRAGMA page_size", {}, [&](const SqlRow& row) { pageSize = row.Int(0); }));
    if (pageSize != kPageSize)
        ORVANE_RETURN_IF_ERROR(db.Execute("PRAGMA journal_mode=DELETE; PRAGMA page_size=2048; VACUUM"));
    ORVANE_RETURN_IF_ERROR(db.Execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL"));
    // The log is copied into the database (and starts again from its beginning) once it holds
    // 120 pages, not SQLite's default of 1000 (2 MB here), and a log grown past
    // 256 KiB by one large commit is cut back to it: the store needs little more room
    // than its values. Each commit is still synced before it returns.
    ORVANE_RETURN_IF_ERROR(db.Execute(kLogBounds));
    ORVANE_RETURN_IF_ERROR(db.Execute(kSchema));
    std::string verdict;
    ORVANE_RETURN_IF_ERROR(db.Query("PRAGMA quick_check", {}, [&](const SqlRow& row) {
        if (verdict.empty()) verdict = row.Text(0);
    }));
    if (verdict != "ok") return CorruptError(verdict);
    return db;
}

// Moves the damaged file (and any journal that SQLite would replay into a new file) aside.
bool SetAside(const std::string& path, const std::string& asidePath) {
    std::error_code ec;
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const std::string companion = path + suffix;
        if (std::filesystem::exists(companion, ec)) std::filesystem::rename(companion, asidePath + suffix, ec);
    }
    std::filesystem::rename(path, asidePath, ec);
    return !ec;
}

}  // namespace

Result<std::unique_ptr<SqliteSettings>> SqliteSettings::Open(const std::string& path, LogSink* log) {
    auto opened = OpenDatabase(path);
    std::string recovery;
    if (!opened && opened.error().kind == ErrorKind::Corrupt) {
        // A damaged store must not keep the game from starting: its values are lost either way,
        // so the file is kept aside for a look and the game starts with empty settings.
        const std::string asidePath = path + ".damaged";
        if (!SetAside(path, asidePath))
            return opened.error().Within("settings database " + path + " is damaged and cannot be moved aside");
        recovery = "settings database " + path + " was damaged (" + opened.error().message + "); moved to " +
                   asidePath + ", starting with empty settings";
        if (log) log->Write(LogLevel::Warning, recovery);
        opened = OpenDatabase(path);
    }
    if (!opened) return opened.error().Within("cannot open settings database " + path);
    auto store = std::unique_ptr<SqliteSettings>(new SqliteSettings(std::move(opened.value()), log));
    store->recovery_ = std::move(recovery);
    return store;
}

SqliteSettings::~SqliteSettings() {
    (void)Commit();  // a failure is logged; nobody is left to tell
}

bool SqliteSettings::Found(const char* sql, const std::vector<SqlValue>& parameters) const {
    bool found = false;
    (void)db_.Query(sql, parameters, [&](const SqlRow&) { found = true; });  // a failed read finds nothing
    return found;
}

bool SqliteSettings::HasKey(std::string_view key) const {
    return Found("SELECT 1 FROM settings WHERE key = ?1", {std::string(key)});
}

Status SqliteSettings::DeleteKey(std::string_view key) {
    if (!HasKey(key)) return Ok();
    return RunWrite("DELETE FROM settings WHERE key = ?1", {std::string(key)});
}

std::int32_t SqliteSettings::GetInt(std::string_view key, std::int32_t defaultValue) const {
    std::int32_t value = defaultValue;
    (void)db_.Query("SELECT int_value FROM settings WHERE key = ?1 AND kind = 0", {std::string(key)},
                    [&](const SqlRow& row) { value = static_cast<std::int32_t>(row.Int(0)); });
    return value;
}

Status SqliteSettings::SetInt(std::string_view key, std::int32_t value) {
    const std::int64_t wide = value;
    if (Found("SELECT 1 FROM settings WHERE key = ?1 AND kind = 0 AND int_value = ?2", {std::string(key), wide}))
        return Ok();
    return RunWrite(
        "INSERT INTO settings(key, kind, int_value, text_value) VALUES(?1, 0, ?2, NULL) "
        "ON CONFLICT(key) DO UPDATE SET kind = 0, int_value = ?2, text_value = NULL",
        {std::string(key), wide});
}

std::string SqliteSettings::GetString(std::string_view key, std::string_view defaultValue) const {
    std::string value(defaultValue);
    (void)db_.Query("SELECT text_value FROM settings WHERE key = ?1 AND kind = 1", {std::string(key)},
                    [&](const SqlRow& row) { value = row.Text(0); });
    return value;
}

Status SqliteSettings::SetString(std::string_view key, std::string_view value) {
    if (Found("SELECT 1 FROM settings WHERE key = ?1 AND kind = 1 AND text_value = ?2",
              {std::string(key), std::string(value)}))
        return Ok();
    return RunWrite(
        "INSERT INTO settings(key, kind, int_value, text_value) VALUES(?1, 1, NULL, ?2) "
        "ON CONFLICT(key) DO UPDATE SET kind = 1, int_value = NULL, text_value = ?2",
        {std::string(key), std::string(value)});
}

Error SqliteSettings::WriteFailure(const char* what, const Error& error) {
    Error failure = error.Within(std::string("settings ") + what + " failed");
    if (log_) log_->Write(LogLevel::Error, failure.message);
    return failure;
}

Status SqliteSettings::RunWrite(const char* sql, std::vector<SqlValue> parameters) {
    if (inFrame_ && !inTransaction_) {
        // Without the transaction the write still goes in, committed on its own.
        if (auto begun = db_.Execute("BEGIN IMMEDIATE"); begun)
            inTransaction_ = true;
        else
            (void)WriteFailure("transaction", begun.error());
    }
    if (auto written = db_.Query(sql, parameters); !written) return WriteFailure("write", written.error());
    return Ok();
}

void SqliteSettings::BeginFrame() { inFrame_ = true; }

void SqliteSettings::EndFrame() {
    (void)Commit();  // a failure is logged; the frame's writes are lost as a whole
    inFrame_ = false;
}

Status SqliteSettings::Commit() {
    if (!inTransaction_) return Ok();
    inTransaction_ = false;
    auto committed = db_.Execute("COMMIT");
    if (committed) return Ok();
    Error error = WriteFailure("commit", committed.error());
    (void)db_.Execute("ROLLBACK");
    return error;
}

}  // namespace Orvane::Platform
