#include "platform/settings/SqliteSettings.h"

#include <sqlite3.h>

#include <cstdio>

namespace Orvane::Platform {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS settings ("
    "  key TEXT PRIMARY KEY NOT NULL,"
    "  kind INTEGER NOT NULL,"  // 0 integer, 1 string
    "  int_value INTEGER,"
    "  text_value TEXT)";

enum Kind { kInt = 0, kString = 1 };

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

void ReportWriteFailure(sqlite3* db, int rc) {
    if (rc != SQLITE_DONE) std::fprintf(stderr, "settings write failed: %s\n", sqlite3_errmsg(db));
}

}  // namespace

Result<std::unique_ptr<SqliteSettings>> SqliteSettings::Open(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        std::string why = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return MakeError("cannot open settings database " + path + ": " + why);
    }
    sqlite3_busy_timeout(db, 5000);
    char* err = nullptr;
    if (sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, &err) != SQLITE_OK ||
        sqlite3_exec(db, kSchema, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string why = err ? err : "unknown error";
        sqlite3_free(err);
        sqlite3_close(db);
        return MakeError("cannot prepare settings database " + path + ": " + why);
    }
    return std::unique_ptr<SqliteSettings>(new SqliteSettings(db));
}

SqliteSettings::~SqliteSettings() { sqlite3_close(db_); }

bool SqliteSettings::HasKey(std::string_view key) const {
    Statement s(db_, "SELECT 1 FROM settings WHERE key = ?1");
    s.Bind(1, key);
    return s.Step();
}

void SqliteSettings::DeleteKey(std::string_view key) {
    Statement s(db_, "DELETE FROM settings WHERE key = ?1");
    s.Bind(1, key);
    ReportWriteFailure(db_, s.Run());
}

std::int32_t SqliteSettings::GetInt(std::string_view key, std::int32_t defaultValue) const {
    Statement s(db_, "SELECT int_value FROM settings WHERE key = ?1 AND kind = 0");
    s.Bind(1, key);
    if (!s.Step()) return defaultValue;
    return static_cast<std::int32_t>(sqlite3_column_int64(s.get(), 0));
}

void SqliteSettings::SetInt(std::string_view key, std::int32_t value) {
    Statement s(db_,
                "INSERT INTO settings(key, kind, int_value, text_value) VALUES(?1, 0, ?2, NULL) "
                "ON CONFLICT(key) DO UPDATE SET kind = 0, int_value = ?2, text_value = NULL");
    s.Bind(1, key);
    s.Bind(2, static_cast<std::int64_t>(value));
    ReportWriteFailure(db_, s.Run());
}

std::string SqliteSettings::GetString(std::string_view key, std::string_view defaultValue) const {
    Statement s(db_, "SELECT text_value FROM settings WHERE key = ?1 AND kind = 1");
    s.Bind(1, key);
    if (!s.Step()) return std::string(defaultValue);
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    int n = sqlite3_column_bytes(s.get(), 0);
    return text ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

void SqliteSettings::SetString(std::string_view key, std::string_view value) {
    Statement s(db_,
                "INSERT INTO settings(key, kind, int_value, text_value) VALUES(?1, 1, NULL, ?2) "
                "ON CONFLICT(key) DO UPDATE SET kind = 1, int_value = NULL, text_value = ?2");
    s.Bind(1, key);
    s.Bind(2, value);
    ReportWriteFailure(db_, s.Run());
}

}  // namespace Orvane::Platform
