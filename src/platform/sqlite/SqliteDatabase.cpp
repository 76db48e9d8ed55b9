/*
 * Wraps SQLite's C calls so that handles are released by their owners and failures come back as
 * errors. A query prepares its SQL, binds the parameters and steps through the rows, handing the
 * callback a view of the statement's current row. Statements hold plain pointers to the connection
 * and its name, so both must outlive them.
 */
#include "orvane/platform/sqlite/SqliteDatabase.h"

#include <sqlite3.h>

#include "orvane/platform/sqlite/SqliteError.h"

namespace Orvane::Platform {

bool SqlRow::IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
bool SqlRow::IsInteger(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_INTEGER; }
std::int64_t SqlRow::Int(int column) const { return sqlite3_column_int64(statement_, column); }

std::string SqlRow::Text(int column) const {
    // Read before the size is asked for: this call may convert the value to text, and
    // sqlite3_column_bytes must then measure the converted form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))) : std::string{};
}

std::span<const std::uint8_t> SqlRow::Blob(int column) const {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    return {bytes, bytes ? static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)) : 0};
}

void SqliteStatement::Finalizer::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

void SqliteStatement::Bind(const std::vector<SqlValue>& parameters) {
    sqlite3_stmt* raw = statement_.get();
    // Bindings survive a reset, so a list shorter than the last one would otherwise leave old
    // values behind.
    sqlite3_clear_bindings(raw);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        // SQLite counts parameters from 1: parameters[0] goes to ?1.
        const int index = static_cast<int>(i) + 1;
        if (const auto* number = std::get_if<std::int64_t>(&parameters[i])) {
            sqlite3_bind_int64(raw, index, *number);
        } else if (const auto* text = std::get_if<std::string>(&parameters[i])) {
            sqlite3_bind_text(raw, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(raw, index);
        }
    }
}

Status SqliteStatement::Run(const std::function<void(const SqlRow&)>& onRow) {
    sqlite3_stmt* raw = statement_.get();
    const SqlRow row(raw);
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        if (onRow) onRow(row);
    }
    // Resetting after a failed step too ends the run and leaves the statement usable; rc still
    // holds the step's own result.
    sqlite3_reset(raw);
    if (rc != SQLITE_DONE) return SqliteError(db_, rc, *name_);
    return Ok();
}

// The v2 call puts off the actual close while statements are still unfinalized.
void SqliteDatabase::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Result<SqliteDatabase> SqliteDatabase::Open(const std::filesystem::path& file, Access access) {
    const std::string name = file.filename().string();
    const int flags = (access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    // SQLite usually returns a handle even when opening fails, so it is owned before rc is
    // checked.
    std::unique_ptr<sqlite3, Closer> db(raw);
    if (rc != SQLITE_OK) return SqliteError(raw, rc, "cannot open " + name);
    sqlite3_busy_timeout(raw, 10000);
    return SqliteDatabase(std::move(db), name);
}

bool SqliteDatabase::IsReadOnly() const { return sqlite3_db_readonly(db_.get(), "main") == 1; }

Status SqliteDatabase::Execute(const char* sql) const {
    // Execution stops at the first statement that fails; those before it have already run.
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) return SqliteError(db_.get(), *name_);
    return Ok();
}

Result<SqliteStatement> SqliteDatabase::Prepare(const char* sql) const {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return SqliteError(db_.get(), *name_);
    }
    return SqliteStatement(db_.get(), raw, name_.get());
}

Status SqliteDatabase::Query(const char* sql, const std::vector<SqlValue>& parameters,
                             const std::function<void(const SqlRow&)>& onRow) const {
    ORVANE_ASSIGN_OR_RETURN(auto statement, Prepare(sql));
    statement.Bind(parameters);
    return statement.Run(onRow);
}

}  // namespace Orvane::Platform
