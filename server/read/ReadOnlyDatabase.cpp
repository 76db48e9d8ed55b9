/*
 * Opens a SQLite file read-only and runs parameterised queries on it, handing each row to a
 * callback. Open yields an object that owns the connection, and Query prepares, binds, steps and
 * finalizes one statement per call. The SqlRow passed to the callback is a view onto that
 * statement, so it must not be kept after Query returns.
 */
#include "server/read/ReadOnlyDatabase.h"

#include <sqlite3.h>

namespace Orvane::Server {

std::span<const std::uint8_t> SqlRow::Blob(int column) const {
    // The pointer is fetched before the length because the fetch may convert the value. SQLite
    // gives null for a zero-length blob as well as for NULL, so both become an empty span.
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    return {bytes, bytes ? static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)) : 0};
}

bool SqlRow::IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
bool SqlRow::IsInteger(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_INTEGER; }
std::int64_t SqlRow::Int(int column) const { return sqlite3_column_int64(statement_, column); }

std::string SqlRow::Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))) : std::string{};
}

void ReadOnlyDatabase::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Platform::Result<ReadOnlyDatabase> ReadOnlyDatabase::Open(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return Platform::MakeError("the store has no file " + name);
    sqlite3* raw = nullptr;
    // NOMUTEX drops the connection's own locking: two threads must not use one ReadOnlyDatabase at
    // the same time.
    const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // Owned before rc is checked, since SQLite can hand back a handle that needs closing even when
    // the open fails.
    std::unique_ptr<sqlite3, Closer> db(raw);
    if (rc != SQLITE_OK) {
        return Platform::MakeError("cannot open " + name + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    }
    sqlite3_busy_timeout(raw, 10000);
    return ReadOnlyDatabase(std::move(db), name);
}

Platform::Status ReadOnlyDatabase::Query(const char* sql, const std::vector<SqlValue>& parameters,
                                         const std::function<void(const SqlRow&)>& onRow) const {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK) {
        return Platform::MakeError(name_ + ": " + sqlite3_errmsg(db_.get()));
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        if (const auto* number = std::get_if<std::int64_t>(&parameters[i])) {
            sqlite3_bind_int64(raw, index, *number);
        } else if (const auto* text = std::get_if<std::string>(&parameters[i])) {
            // SQLITE_STATIC keeps the pointer without a copy, which holds because the statement is
            // finalized before parameters can go away.
            sqlite3_bind_text(raw, index, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
        } else {
            sqlite3_bind_null(raw, index);
        }
    }
    const SqlRow row(raw);
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) onRow(row);
    // Rows already given to onRow stay delivered, so an error can follow partial results.
    if (rc != SQLITE_DONE) return Platform::MakeError(name_ + ": " + sqlite3_errmsg(db_.get()));
    return Platform::Ok();
}

}  // namespace Orvane::Server
