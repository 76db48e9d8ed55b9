// One SQLite file opened for reading only, on a connection of its own (never the store's
// writer), with statements whose values are always bound, never spliced into the SQL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "orvane/platform/common/Result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace Orvane::Server {

// One bound parameter: a whole number, a text, or SQL NULL.
using SqlValue = std::variant<std::monostate, std::int64_t, std::string>;

// The current row of a query.
class SqlRow {
public:
    explicit SqlRow(sqlite3_stmt* statement) : statement_(statement) {}
    bool IsNull(int column) const;
    bool IsInteger(int column) const;
    std::int64_t Int(int column) const;
    std::string Text(int column) const;
    // Valid until the query moves to the next row.
    std::span<const std::uint8_t> Blob(int column) const;

private:
    sqlite3_stmt* statement_;
};

class ReadOnlyDatabase {
public:
    static Platform::Result<ReadOnlyDatabase> Open(const std::filesystem::path& file);
    ReadOnlyDatabase(ReadOnlyDatabase&&) noexcept = default;
    ReadOnlyDatabase& operator=(ReadOnlyDatabase&&) noexcept = default;

    // Runs `sql` with the parameters bound as ?1, ?2, ... and calls onRow for every row.
    Platform::Status Query(const char* sql, const std::vector<SqlValue>& parameters,
                           const std::function<void(const SqlRow&)>& onRow) const;

private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    ReadOnlyDatabase(std::unique_ptr<sqlite3, Closer> db, std::string name)
        : db_(std::move(db)), name_(std::move(name)) {}

    std::unique_ptr<sqlite3, Closer> db_;
    std::string name_;  // the file, for errors
};

// A key id as a bound parameter (NULL when the key is not declared, which matches nothing).
inline SqlValue KeyParameter(const std::optional<std::int32_t>& id) {
    return id ? SqlValue{std::int64_t{*id}} : SqlValue{};
}

}  // namespace Orvane::Server
