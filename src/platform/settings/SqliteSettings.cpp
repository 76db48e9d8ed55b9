#include "orvane/platform/settings/SqliteSettings.h"

#include <sqlite3.h>

#include <filesystem>

namespace Orvane::Platform {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS settings ("
    "  key TEXT PRIMARY KEY NOT NULL,"
    "  kind INTEGER NOT NULL,"  // 0 integer, 1 string
    "  int_value INTEGER,"
    "  text_value TEXT)";

enum Kind { kInt = 0, kString = 1 };

constexpr int kPageSize = 2048;
// 120 pages of 2 KiB and their frame headers: at most 248,672 bytes of log between checkpoints.
// Each checkpoint costs three syncs (the log, the database, the log's new header), so fewer
// pages would cost more syncs per commit.
constexpr const char* kLogBounds = "PRAGMA wal_autocheckpoint=120; PRAGMA journal_size_limit=262144";

// One prepared statement, finalized on scope exit; keys and values are always bound, never
// spliced into the SQL text.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void Bind(int i, std::string_view text) {
        sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void Bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
    bool Step() { return stmt_ && sqlite3_step(stmt_) == SQLITE_ROW; }
    int Run() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    sqlite3_stmt* get() { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

int PageSize(sqlite3* db) {
    Statement s(db, "PRAGMA page_size");
    return s.Step() ? sqlite3_column_int(s.get(), 0) : 0;
}

struct OpenedDatabase {
    sqlite3* db = nullptr;
    int code = SQLITE_OK;  // primary result code of the first step that failed
    std::string why;
};

OpenedDatabase Fail(sqlite3* db, int code, std::string why) {
    sqlite3_close(db);
    return OpenedDatabase{nullptr, code & 0xff, std::move(why)};
}

// Opens the database ready for use: writable, with the table, and not damaged.
OpenedDatabase OpenDatabase(const std::string& path) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) return Fail(db, rc, db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_busy_timeout(db, 5000);
    // SQLite falls back to read-only when the file cannot be written; every write would fail.
    if (sqlite3_db_readonly(db, "main") == 1) return Fail(db, SQLITE_READONLY, "the file cannot be written");
    char* err = nullptr;
    // In the log, a commit is one append and one sync. Pages of 2 KiB keep the append of a
    // commit that changes one page (the counter and the upload file's redo record share it)
    // inside one block of the disk most of the time. A store made before (rollback mode, 4 KiB
    // pages) is rebuilt so the first time it is opened.
    if (PageSize(db) != kPageSize) {
        rc = sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA page_size=2048; VACUUM", nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            std::string why = err ? err : sqlite3_errmsg(db);
            sqlite3_free(err);
            return Fail(db, rc, why);
        }
    }
    rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, &err);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, &err);
    // The log is copied into the database (and starts again from its beginning) once it holds
    // 120 pages, not SQLite's default of 1000 (2 MB here), and a log grown past
    // 256 KiB by one large commit is cut back to it: the store needs little more room
    // than its values. Each commit is still synced before it returns.
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, kLogBounds, nullptr, nullptr, &err);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, kSchema, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string why = err ? err : sqlite3_errmsg(db);
        sqlite3_free(err);
        return Fail(db, rc, why);
    }
    std::string verdict;
    {
        Statement check(db, "PRAGMA quick_check");
        if (check.Step()) {
            auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
            verdict = text ? text : "";
        } else {
            verdict = sqlite3_errmsg(db);
        }
    }
    if (verdict != "ok") return Fail(db, SQLITE_CORRUPT, verdict);
    return OpenedDatabase{db, SQLITE_OK, {}};
}

bool IsDamage(int code) { return code == SQLITE_CORRUPT || code == SQLITE_NOTADB; }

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
    if (!opened.db && IsDamage(opened.code)) {
        // A damaged store must not keep the game from starting: its values are lost either way,
        // so the file is kept aside for a look and the game starts with empty settings.
        const std::string asidePath = path + ".damaged";
        if (!SetAside(path, asidePath))
            return MakeError("settings database " + path + " is damaged (" + opened.why +
                             ") and cannot be moved aside");
        recovery = "settings database " + path + " was damaged (" + opened.why + "); moved to " + asidePath +
                   ", starting with empty settings";
        if (log) log->Write(LogLevel::Warning, recovery);
        opened = OpenDatabase(path);
    }
    if (!opened.db) return MakeError("cannot open settings database " + path + ": " + opened.why);
    auto store = std::unique_ptr<SqliteSettings>(new SqliteSettings(opened.db, log));
    store->recovery_ = std::move(recovery);
    return store;
}

SqliteSettings::~SqliteSettings() {
    (void)Commit();  // a failure is logged; nobody is left to tell
    sqlite3_close(db_);
}

bool SqliteSettings::HasKey(std::string_view key) const {
    Statement s(db_, "SELECT 1 FROM settings WHERE key = ?1");
    s.Bind(1, key);
    return s.Step();
}

Status SqliteSettings::DeleteKey(std::string_view key) {
    if (!HasKey(key)) return Ok();
    return RunWrite("DELETE FROM settings WHERE key = ?1", key, nullptr, nullptr);
}

std::int32_t SqliteSettings::GetInt(std::string_view key, std::int32_t defaultValue) const {
    Statement s(db_, "SELECT int_value FROM settings WHERE key = ?1 AND kind = 0");
    s.Bind(1, key);
    if (!s.Step()) return defaultValue;
    return static_cast<std::int32_t>(sqlite3_column_int64(s.get(), 0));
}

Status SqliteSettings::SetInt(std::string_view key, std::int32_t value) {
    {
        Statement s(db_, "SELECT 1 FROM settings WHERE key = ?1 AND kind = 0 AND int_value = ?2");
        s.Bind(1, key);
        s.Bind(2, static_cast<std::int64_t>(value));
        if (s.Step()) return Ok();
    }
    const std::int64_t wide = value;
    return RunWrite(
        "INSERT INTO settings(key, kind, int_value, text_value) VALUES(?1, 0, ?2, NULL) "
        "ON CONFLICT(key) DO UPDATE SET kind = 0, int_value = ?2, text_value = NULL",
        key, &wide, nullptr);
}

std::string SqliteSettings::GetString(std::string_view key, std::string_view defaultValue) const {
    Statement s(db_, "SELECT text_value FROM settings WHERE key = ?1 AND kind = 1");
    s.Bind(1, key);
    if (!s.Step()) return std::string(defaultValue);
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    int n = sqlite3_column_bytes(s.get(), 0);
    return text ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

Status SqliteSettings::SetString(std::string_view key, std::string_view value) {
    {
        Statement s(db_, "SELECT 1 FROM settings WHERE key = ?1 AND kind = 1 AND text_value = ?2");
        s.Bind(1, key);
        s.Bind(2, value);
        if (s.Step()) return Ok();
    }
    return RunWrite(
        "INSERT INTO settings(key, kind, int_value, text_value) VALUES(?1, 1, NULL, ?2) "
        "ON CONFLICT(key) DO UPDATE SET kind = 1, int_value = NULL, text_value = ?2",
        key, nullptr, &value);
}

Error SqliteSettings::WriteFailure(const char* what, int rc) {
    Error error = MakeError(std::string("settings ") + what + " failed: " + sqlite3_errstr(rc) + " (" +
                            sqlite3_errmsg(db_) + ")");
    if (log_) log_->Write(LogLevel::Error, error.message);
    return error;
}

Status SqliteSettings::RunWrite(const char* sql, std::string_view key, const std::int64_t* intValue,
                                const std::string_view* text) {
    if (inFrame_ && !inTransaction_) {
        const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        // Without the transaction the write still goes in, committed on its own.
        if (rc == SQLITE_OK)
            inTransaction_ = true;
        else
            (void)WriteFailure("transaction", rc);
    }
    Statement s(db_, sql);
    s.Bind(1, key);
    if (intValue) s.Bind(2, *intValue);
    if (text) s.Bind(2, *text);
    const int rc = s.Run();
    if (rc != SQLITE_DONE) return WriteFailure("write", rc);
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
    const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return Ok();
    Error error = WriteFailure("commit", rc);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return error;
}

}  // namespace Orvane::Platform
