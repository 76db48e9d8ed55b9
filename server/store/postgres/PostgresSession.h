// Statements on one leased connection, within an optional deadline for all of them (an upload's
// transaction and its COMMIT): prepared statements with text or binary parameters and binary
// rows, and plain SQL texts. A statement that fails leaves what went wrong in the session (its
// line, its SQLSTATE, whether the deadline passed or the connection broke), so the caller can
// tell a lost database from a refused statement. Used by one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orvane/platform/common/Result.h"
#include "server/store/postgres/PostgresConnectionPool.h"

struct pg_conn;
struct pg_result;

namespace Orvane::Server {

using PostgresRows = std::shared_ptr<pg_result>;

// The parameters of one statement; the values are bound, never part of the SQL.
class PostgresParams {
public:
    PostgresParams& Text(std::string value);
    PostgresParams& Number(std::int64_t value);
    PostgresParams& Bytes(std::span<const std::uint8_t> value);
    PostgresParams& Null();
    template <typename T>
    PostgresParams& Maybe(const std::optional<T>& value) {
        return value ? Number(*value) : Null();
    }

    std::size_t size() const { return values_.size(); }

private:
    friend class PostgresSession;
    std::vector<std::optional<std::string>> values_;
    std::vector<int> formats_;
};

class PostgresSession {
public:
    PostgresSession(pg_conn* connection, std::optional<std::chrono::steady_clock::time_point> deadline)
        : connection_(connection), deadline_(deadline) {}

    // Runs a prepared statement; its rows come in binary (read them with the helpers below).
    Platform::Result<PostgresRows> Run(const char* name, const PostgresParams& params);
    // Runs one or more statements without parameters; the last one's rows (in binary only from
    // a binary cursor).
    Platform::Result<PostgresRows> Exec(const std::string& sql);
    Platform::Status Do(const std::string& sql);  // Exec without the rows

    pg_conn* connection() const { return connection_; }
    // What the last failed statement met.
    bool late() const { return late_; }
    bool unusable() const { return unusable_; }
    const std::string& sqlState() const { return sqlState_; }

private:
    Platform::Result<PostgresRows> Finish(BoundedAnswer answer);

    pg_conn* connection_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool late_ = false;
    bool unusable_ = false;
    std::string sqlState_;
};

// Values of binary rows.
std::int64_t RowNumber(const pg_result* rows, int row, int column);  // a bigint
bool RowIsNull(const pg_result* rows, int row, int column);
std::span<const std::uint8_t> RowBytes(const pg_result* rows, int row, int column);
std::string RowText(const pg_result* rows, int row, int column);
int RowCount(const pg_result* rows);

// A text[] or bigint[] parameter in the array's text form; the values are bound, never SQL.
std::string NumberArray(std::span<const std::int64_t> values);
std::string TextArray(std::span<const std::string> values);

}  // namespace Orvane::Server
