// One SQLite connection, its statements and their rows, each freed by its owner: the
// connection closed, the statement finalized. Values are always bound to ?1, ?2, ..., never
// spliced into the SQL. Failures are errors of their kind (see SqliteError.h), led by the
// file's name. One thread uses a connection at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "orvane/platform/common/Result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace Orvane::Platform {

// One bound parameter: a whole number, a text, or SQL NULL.
using SqlValue = std::variant<std::monostate, std::int64_t, std::string>;

// The current row of a statement.
class SqlRow {
public:
    explicit SqlRow(sqlite3_stmt* statement) : statement_(statement) {}
    bool IsNull(int column) const;
    bool IsInteger(int column) const;
    std::int64_t Int(int column) const;
    std::string Text(int column) const;
    // Valid until the statement moves to the next row.
    std::span<const std::uint8_t> Blob(int column) const;

private:
    sqlite3_stmt* statement_;
};

class SqliteStatement {
public:
    // Binds `parameters` as ?1, ?2, ... (texts are copied) in place of the earlier ones.
    void Bind(const std::vector<SqlValue>& parameters);
    // Runs the statement to its end, calling onRow for every row, then resets it for another run.
    Status Run(const std::function<void(const SqlRow&)>& onRow = {});

private:
    friend class SqliteDatabase;
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    SqliteStatement(sqlite3* db, sqlite3_stmt* statement, const std::string* name)
        : db_(db), statement_(statement), name_(name) {}

    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
    const std::string* name_;  // the database's, which outlives its statements
};

class SqliteDatabase {
public:
    enum class Access {
        ReadOnly,         // an existing file
        ReadWriteCreate,  // created when missing
    };

    // Waits up to 10 s for a lock another connection holds before a call fails.
    static Result<SqliteDatabase> Open(const std::filesystem::path& file, Access access);
    SqliteDatabase(SqliteDatabase&&) noexcept = default;
    SqliteDatabase& operator=(SqliteDatabase&&) noexcept = default;

    // Whether SQLite opened the file read-only although writing was asked (the file or its
    // folder cannot be written): every write would then fail.
    bool IsReadOnly() const;

    // Runs one or more statements that take no parameters (a schema, a pragma).
    Status Execute(const char* sql) const;
    Result<SqliteStatement> Prepare(const char* sql) const;
    // Prepare, Bind and Run in one.
    Status Query(const char* sql, const std::vector<SqlValue>& parameters,
                 const std::function<void(const SqlRow&)>& onRow = {}) const;

private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    SqliteDatabase(std::unique_ptr<sqlite3, Closer> db, std::string name)
        : db_(std::move(db)), name_(std::make_unique<std::string>(std::move(name))) {}

    std::unique_ptr<sqlite3, Closer> db_;
    std::unique_ptr<std::string> name_;  // the file's, for errors; kept where a move leaves it
};

}  // namespace Orvane::Platform
