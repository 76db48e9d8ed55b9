/*
 * Binds parameters, sends statements over one connection and decodes the binary cells that come
 * back. Run and Exec turn the time left until the session's deadline into a bound, hand the call
 * to ExecWithin and pass its answer to Finish, which yields rows or an error. The deadline is a
 * fixed point in time, so successive statements share one budget. The recorded failure state is
 * overwritten by each statement, so read it before sending another.
 */
#include "server/store/postgres/PostgresSession.h"

#include <libpq-fe.h>

#include "server/store/postgres/PostgresConnectionPool.h"

namespace Orvane::Server {

PostgresParams& PostgresParams::Text(std::string value) {
    values_.emplace_back(std::move(value));
    formats_.push_back(0);
    return *this;
}

PostgresParams& PostgresParams::Number(std::int64_t value) { return Text(std::to_string(value)); }

PostgresParams& PostgresParams::Bytes(std::span<const std::uint8_t> value) {
    values_.emplace_back(std::string(reinterpret_cast<const char*>(value.data()), value.size()));
    // Format 1 marks the value as binary, so libpq goes by its length and zero bytes inside it
    // survive.
    formats_.push_back(1);
    return *this;
}

PostgresParams& PostgresParams::Null() {
    values_.emplace_back(std::nullopt);
    // A NULL still takes a format entry, because Run reads both vectors at the same index.
    formats_.push_back(0);
    return *this;
}

Platform::Result<PostgresRows> PostgresSession::Finish(BoundedAnswer answer) {
    late_ = answer.late;
    unusable_ = answer.unusable;
    sqlState_.clear();
    const pg_result* result = answer.result.get();
    // A late answer counts as a failure even if it carries a good result.
    if (!answer.late && result &&
        (PQresultStatus(result) == PGRES_TUPLES_OK || PQresultStatus(result) == PGRES_COMMAND_OK)) {
        return answer.result;
    }
    // Without a result or an SQLSTATE field, sqlState_ stays empty.
    if (const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr) sqlState_ = state;
    if (answer.late) return Platform::UnavailableError("no answer in time");
    return Platform::MakeError(PostgresErrorLine(connection_));
}

Platform::Result<PostgresRows> PostgresSession::Run(const char* name, const PostgresParams& params) {
    PostgresCall call{.text = name, .binaryResult = true};
    for (std::size_t i = 0; i < params.values_.size(); ++i) {
        const auto& value = params.values_[i];
        // Borrowed from params, which must stay unchanged until ExecWithin returns.
        call.values.push_back(value ? value->c_str() : nullptr);
        call.lengths.push_back(value ? static_cast<int>(value->size()) : 0);
        call.formats.push_back(params.formats_[i]);
    }
    std::optional<std::chrono::milliseconds> bound;
    if (deadline_) {
        bound = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
        // With 0.4 ms left the cast gives 0, and a passed deadline gives a negative; both become 1
        // ms.
        if (bound->count() < 1) bound = std::chrono::milliseconds(1);
    }
    return Finish(ExecWithin(connection_, call, bound));
}

Platform::Result<PostgresRows> PostgresSession::Exec(const std::string& sql) {
    std::optional<std::chrono::milliseconds> bound;
    if (deadline_) {
        bound = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
        if (bound->count() < 1) bound = std::chrono::milliseconds(1);
    }
    return Finish(ExecWithin(connection_, PostgresCall{.text = sql.c_str(), .prepared = false}, bound));
}

Platform::Status PostgresSession::Do(const std::string& sql) {
    ORVANE_RETURN_IF_ERROR(Exec(sql));
    return Platform::Ok();
}

std::int64_t RowNumber(const pg_result* rows, int row, int column) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(PQgetvalue(rows, row, column));
    const int length = PQgetlength(rows, row, column);
    std::uint64_t value = 0;
    // Most significant byte first: 01 2C gives 1 * 256 + 44 = 300. An int2 of FF FE gives 65534,
    // which the sign extension below turns into -2.
    for (int i = 0; i < length; ++i) value = value << 8 | bytes[i];
    // A shorter integer (int4, int2) is sign-extended from its own width.
    if (length > 0 && length < 8 && (bytes[0] & 0x80)) value |= ~std::uint64_t{0} << (8 * length);
    return static_cast<std::int64_t>(value);
}

bool RowIsNull(const pg_result* rows, int row, int column) { return PQgetisnull(rows, row, column) != 0; }

// The span points into the result, so the caller must keep the rows alive while using it.
std::span<const std::uint8_t> RowBytes(const pg_result* rows, int row, int column) {
    return {reinterpret_cast<const std::uint8_t*>(PQgetvalue(rows, row, column)),
            static_cast<std::size_t>(PQgetlength(rows, row, column))};
}

std::string RowText(const pg_result* rows, int row, int column) {
    return std::string(PQgetvalue(rows, row, column), static_cast<std::size_t>(PQgetlength(rows, row, column)));
}

int RowCount(const pg_result* rows) { return PQntuples(rows); }

std::string NumberArray(std::span<const std::int64_t> values) {
    std::string text = "{";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ',';
        text += std::to_string(values[i]);
    }
    return text + "}";
}

std::string TextArray(std::span<const std::string> values) {
    std::string text = "{";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ',';
        text += '"';
        for (char c : values[i]) {
            // Inside quotes only these two need a backslash; commas, braces, an empty string or
            // the word NULL stay plain text.
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text += '"';
    }
    return text + "}";
}

}  // namespace Orvane::Server
