#include "server/store/postgres/PostgresSnapshotStore.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "server/store/postgres/PostgresSchema.h"

namespace Orvane::Server {
namespace {

using Platform::MakeError;

// One statement stores the upload and raises the counts by what it added, so the upload is one
// transaction and one round trip. Rows go in (seq, digest) order, so two uploads sharing rows
// take their locks in the same order and never wait on each other in a circle. The counts of
// every event of the upload are written even when nothing was new: a transaction that writes
// nothing commits without waiting for the synchronous standby, and a re-send would then be
// answered 200 for rows that an earlier, cancelled wait left on the primary alone.
constexpr const char* kStoreUpload =
    "WITH added AS ("
    "  INSERT INTO snapshots (player_id, seq, digest, version, event_id, platform, time_ms, keys)"
    "  SELECT $1::text, r.seq, r.digest, r.version, r.event_id, r.platform, r.time_ms, r.keys"
    "  FROM unnest($2::bigint[], $3::text[], $4::integer[], $5::integer[], $6::integer[], $7::bigint[], $8::text[])"
    "    AS r(seq, digest, version, event_id, platform, time_ms, keys)"
    "  ORDER BY r.seq, r.digest"
    "  ON CONFLICT (player_id, seq, digest) DO NOTHING"
    "  RETURNING event_id"
    "), counted AS ("
    "  INSERT INTO snapshot_counts (player_id, event_id, stored)"
    "  SELECT $1::text, e.event_id, count(a.event_id)"
    "  FROM (SELECT DISTINCT unnest($5::integer[]) AS event_id) e LEFT JOIN added a USING (event_id)"
    "  GROUP BY e.event_id ORDER BY e.event_id"
    "  ON CONFLICT (player_id, event_id) DO UPDATE SET stored = snapshot_counts.stored + excluded.stored"
    "), tallied AS ("
    "  INSERT INTO upload_answers (hour, answer, slot, answers)"
    "  SELECT $9::bigint, 0, pg_backend_pid() % 1024, 1 WHERE $9::bigint IS NOT NULL"
    "  ON CONFLICT (hour, answer, slot) DO UPDATE SET answers = upload_answers.answers + 1"
    ")"
    "SELECT count(*) FROM added";

// The answers of several hours and kinds in one statement, on this connection's slot.
constexpr const char* kCountAnswers =
    "INSERT INTO upload_answers (hour, answer, slot, answers)"
    " SELECT t.hour, t.answer, pg_backend_pid() % 1024, t.answers"
    " FROM unnest($1::bigint[], $2::smallint[], $3::bigint[]) AS t(hour, answer, answers)"
    " ORDER BY t.hour, t.answer"
    " ON CONFLICT (hour, answer, slot) DO UPDATE SET answers = upload_answers.answers + excluded.answers";
constexpr const char* kReadAnswers =
    "SELECT hour, answer, sum(answers)::bigint FROM upload_answers GROUP BY hour, answer";

// One pass over the kept counts gives both sums, from one snapshot of the table.
constexpr const char* kReadStats =
    "SELECT player_id, event_id, sum(stored)::bigint FROM snapshot_counts "
    "GROUP BY GROUPING SETS ((player_id), (event_id))";

// $2 NULL: from the first row; an empty $3: after every row of seq $2.
constexpr const char* kReadPage =
    "SELECT seq, digest, version, event_id, platform, time_ms, keys FROM snapshots "
    "WHERE player_id = $1::text AND ($2::bigint IS NULL OR seq > $2::bigint OR "
    "  (seq = $2::bigint AND $3::text <> '' AND digest > ($3::text COLLATE \"C\"))) "
    "ORDER BY seq, digest LIMIT $4::bigint";

constexpr const char* kReadTotals = "SELECT event_id, sum(stored)::bigint FROM snapshot_counts GROUP BY event_id";
// $1 NULL: from the first player; ids in byte order, as the SQLite store pages them.
constexpr const char* kReadPlayers =
    "SELECT player_id, sum(stored)::bigint FROM snapshot_counts "
    "WHERE $1::text IS NULL OR (player_id COLLATE \"C\") > ($1::text COLLATE \"C\") "
    "GROUP BY player_id ORDER BY player_id COLLATE \"C\" LIMIT $2::bigint";

constexpr const char* kPing = "SELECT 1";
constexpr const char* kKeepKeysFile =
    "INSERT INTO keys_files (version, checksum, bytes) VALUES ($1::bigint, $2::bigint, decode($3::text, 'hex')) "
    "ON CONFLICT (version, checksum) DO NOTHING";
constexpr const char* kReadKeysFiles = "SELECT encode(bytes, 'hex') FROM keys_files";

// A write that changes nothing, to learn whether a commit comes through in time: one that waits
// for a synchronous standby waits here too.
constexpr const char* kWriteProbe = "UPDATE orvane_schema SET version = version";

struct Prepared {
    const char* name;
    const char* sql;
};
constexpr Prepared kStatements[] = {{"read_totals", kReadTotals},      {"read_players", kReadPlayers},
                                    {"store_upload", kStoreUpload},    {"read_stats", kReadStats},
                                    {"read_page", kReadPage},          {"ping", kPing},
                                    {"keep_keys_file", kKeepKeysFile}, {"read_keys_files", kReadKeysFiles},
                                    {"write_probe", kWriteProbe},      {"count_answers", kCountAnswers},
                                    {"read_answers", kReadAnswers}};

constexpr auto kOutageLogInterval = std::chrono::minutes(1);
// After a late commit, how often the health check tries a write again.
constexpr auto kWriteProbeInterval = std::chrono::seconds(1);

Platform::Status PrepareStatements(pg_conn* connection) {
    for (const Prepared& statement : kStatements) {
        std::unique_ptr<PGresult, decltype(&PQclear)> result(PQprepare(connection, statement.name, statement.sql, 0,
                                                                       nullptr),
                                                             PQclear);
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) return MakeError(PostgresErrorLine(connection));
    }
    return Platform::Ok();
}

// Array literals for unnest; the values are bound as parameters, never part of the SQL.
template <typename Number>
std::string NumberArray(const std::vector<SnapshotRecord>& records, Number SnapshotRecord::*field) {
    std::string text = "{";
    for (const SnapshotRecord& record : records) {
        if (text.size() > 1) text += ',';
        text += std::to_string(record.*field);
    }
    return text + "}";
}

std::string TextArray(const std::vector<SnapshotRecord>& records, std::string SnapshotRecord::*field) {
    std::string text = "{";
    for (const SnapshotRecord& record : records) {
        if (text.size() > 1) text += ',';
        text += '"';
        for (char c : record.*field) {
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text += '"';
    }
    return text + "}";
}

// 40: a deadlock or serialization failure; the statement is safe to run again.
bool IsRetryable(const char* sqlState) { return sqlState && std::string_view(sqlState).substr(0, 2) == "40"; }

std::string SecondsText(std::chrono::milliseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(duration.count()) / 1000);
    return text;
}

std::int64_t Int(const PGresult* result, int row, int column) {
    return std::strtoll(PQgetvalue(result, row, column), nullptr, 10);
}

std::string Text(const PGresult* result, int row, int column) {
    return std::string(PQgetvalue(result, row, column), static_cast<std::size_t>(PQgetlength(result, row, column)));
}

}  // namespace

struct PostgresSnapshotStore::Statement {
    const char* name;
    std::vector<std::optional<std::string>> params;  // nullopt: NULL
    // Answered within the commit timeout, or given up on (a read of rows takes what it takes).
    bool bounded = false;
};

Platform::Result<std::unique_ptr<PostgresSnapshotStore>> PostgresSnapshotStore::Open(const PostgresUri& uri,
                                                                                     PostgresStoreOptions options) {
    std::unique_ptr<PostgresSnapshotStore> store(new PostgresSnapshotStore(uri, std::move(options)));
    // The schema first, on a connection of its own: the statements prepared by the pool need
    // the tables to exist.
    auto migrating = PostgresConnectionPool::Open(uri.ConnectionText(), 1, PostgresSchema::Migrate,
                                                  PostgresConnectionPool::Hosts::Writable);
    if (!migrating) {
        return migrating.error().Within("cannot use the PostgreSQL database (" + uri.Where() + ")");
    }
    migrating->reset();
    auto pool = PostgresConnectionPool::Open(uri.ConnectionText(), store->options_.connections, PrepareStatements,
                                             PostgresConnectionPool::Hosts::Writable);
    if (!pool) return pool.error().Within("cannot use the PostgreSQL database (" + uri.Where() + ")");
    store->pool_ = std::move(*pool);
    return store;
}

Platform::Error PostgresSnapshotStore::Unavailable(const std::string& why) const {
    const auto now = std::chrono::steady_clock::now();
    outage_ = true;
    const std::string line = "the PostgreSQL database (" + uri_.Where() + ") does not answer: " + why;
    if (options_.log) {
        std::lock_guard lock(logMutex_);
        if (!loggedOnce_ || now - lastLogged_ >= kOutageLogInterval) {
            loggedOnce_ = true;
            lastLogged_ = now;
            options_.log(line);
        }
    }
    return Platform::UnavailableError(line);
}

Platform::Result<std::shared_ptr<pg_result>> PostgresSnapshotStore::Run(const Statement& statement) const {
    std::vector<const char*> values;
    for (const auto& param : statement.params) values.push_back(param ? param->c_str() : nullptr);
    const auto bound = statement.bounded ? std::optional(options_.commitTimeout) : std::nullopt;
    constexpr int kAttempts = 3;
    std::string why;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        auto lease = pool_->Acquire();
        if (!lease) return Unavailable(lease.error().message);
        BoundedAnswer answer = ExecPreparedWithin(lease->get(), statement.name, values, bound);
        if (answer.late) {
            // Perhaps committed here and not on the synchronous standby: never a success. The
            // device sends the file again, which stores nothing twice.
            if (answer.unusable) lease->Discard();
            writeLateAt_ = std::chrono::steady_clock::now().time_since_epoch().count();
            writeLate_ = true;
            return Unavailable("no answer within " + SecondsText(options_.commitTimeout) +
                               " (a commit waits so for a synchronous standby that is gone)");
        }
        const pg_result* result = answer.result.get();
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            if (outage_.exchange(false) && options_.log) {
                options_.log("the PostgreSQL database (" + uri_.Where() + ") answers again");
            }
            return answer.result;
        }
        why = PostgresErrorLine(lease->get());
        const char* sqlState = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        if (answer.unusable || IsConnectionError(sqlState) || IsReadOnlyError(sqlState)) {
            // Pooled connections die together when the database restarts or its primary is
            // lost: one fresh try, which with a multi-host URI finds the writable host. A
            // statement whose commit was lost with its connection stored its rows; run again,
            // it finds them and adds nothing.
            lease->Discard();
            if (attempt == 0) continue;
            return Unavailable(why);
        }
        if (!IsRetryable(sqlState)) break;
    }
    return MakeError("the PostgreSQL database (" + uri_.Where() + ") refused the statement: " + why);
}

Platform::Result<StoreOutcome> PostgresSnapshotStore::Store(UploadBatch batch) {
    const auto& records = batch.records;
    Statement statement{"store_upload",
                        {batch.playerId, NumberArray(records, &SnapshotRecord::seq),
                         TextArray(records, &SnapshotRecord::digest), NumberArray(records, &SnapshotRecord::version),
                         NumberArray(records, &SnapshotRecord::eventId),
                         NumberArray(records, &SnapshotRecord::platform), NumberArray(records, &SnapshotRecord::timeMs),
                         TextArray(records, &SnapshotRecord::keysJson),
                         batch.acceptedHour ? std::optional(std::to_string(*batch.acceptedHour)) : std::nullopt},
                        true};
    auto result = Run(statement);
    if (!result) return result.error().Within("storing the upload failed");
    writeLate_ = false;
    return StoreOutcome{records.size(), static_cast<std::size_t>(Int(result->get(), 0, 0))};
}

Platform::Status PostgresSnapshotStore::CountAnswers(const HourTally& answers) {
    std::string hours = "{", kinds = "{", counts = "{";
    for (const auto& [hour, figures] : answers) {
        HourFigures each = figures;
        for (std::int64_t kind = 0; kind < kUploadAnswerKinds; ++kind) {
            const std::int64_t count = each[static_cast<UploadAnswer>(kind)];
            if (count == 0) continue;
            if (hours.size() > 1) hours += ',', kinds += ',', counts += ',';
            hours += std::to_string(hour);
            kinds += std::to_string(kind);
            counts += std::to_string(count);
        }
    }
    if (hours.size() == 1) return Platform::Ok();
    auto result = Run(Statement{"count_answers", {hours + "}", kinds + "}", counts + "}"}, true});
    if (!result) return result.error().Within("counting the upload answers failed");
    return Platform::Ok();
}

Platform::Result<HourTally> PostgresSnapshotStore::ReadAnswers() const {
    auto result = Run(Statement{"read_answers", {}});
    if (!result) return result.error().Within("reading the upload answers failed");
    HourTally answers;
    const PGresult* rows = result->get();
    for (int row = 0; row < PQntuples(rows); ++row)
        answers[Int(rows, row, 0)][static_cast<UploadAnswer>(Int(rows, row, 1))] += Int(rows, row, 2);
    return answers;
}

Platform::Result<StoreStats> PostgresSnapshotStore::ReadStats() const {
    auto result = Run(Statement{"read_stats", {}});
    if (!result) return result.error().Within("reading the statistics failed");
    StoreStats stats;
    const PGresult* rows = result->get();
    for (int row = 0; row < PQntuples(rows); ++row) {
        const std::int64_t count = Int(rows, row, 2);
        if (PQgetisnull(rows, row, 0)) {
            stats.perEvent[static_cast<std::int32_t>(Int(rows, row, 1))] = count;
            stats.total += count;
        } else {
            stats.perPlayer[Text(rows, row, 0)] = count;
        }
    }
    return stats;
}

Platform::Result<StoreStats> PostgresSnapshotStore::ReadTotals() const {
    auto result = Run(Statement{"read_totals", {}});
    if (!result) return result.error().Within("reading the statistics failed");
    StoreStats stats;
    const PGresult* rows = result->get();
    for (int row = 0; row < PQntuples(rows); ++row) {
        const std::int64_t count = Int(rows, row, 1);
        stats.perEvent[static_cast<std::int32_t>(Int(rows, row, 0))] = count;
        stats.total += count;
    }
    return stats;
}

Platform::Result<PlayersPage> PostgresSnapshotStore::ReadPlayers(const std::optional<std::string>& after,
                                                                 std::size_t limit) const {
    limit = std::clamp<std::size_t>(limit, 1, kMaxPlayersPage);
    auto result = Run(Statement{"read_players", {after, std::to_string(limit + 1)}});
    if (!result) return result.error().Within("reading the players failed");
    const PGresult* rows = result->get();
    PlayersPage page;
    for (int row = 0; row < PQntuples(rows) && page.players.size() < limit; ++row)
        page.players.push_back({Text(rows, row, 0), Int(rows, row, 1)});
    if (static_cast<std::size_t>(PQntuples(rows)) > limit) page.next = page.players.back().playerId;
    return page;
}

Platform::Result<SnapshotPage> PostgresSnapshotStore::ReadPage(const std::string& playerId,
                                                               const std::optional<SnapshotCursor>& after,
                                                               std::size_t limit) const {
    limit = std::min(std::max<std::size_t>(limit, 1), kMaxPageRows);
    Statement statement{"read_page",
                        {playerId, after ? std::optional(std::to_string(after->seq)) : std::nullopt,
                         after ? after->digest : std::string{}, std::to_string(limit + 1)}};
    auto result = Run(statement);
    if (!result) return result.error().Within("reading the snapshots failed");
    const PGresult* rows = result->get();
    SnapshotPage page;
    const int count = PQntuples(rows);
    for (int row = 0; row < count && page.records.size() < limit; ++row) {
        page.records.push_back(SnapshotRecord{Int(rows, row, 0), static_cast<std::int32_t>(Int(rows, row, 2)),
                                              static_cast<std::int32_t>(Int(rows, row, 3)),
                                              static_cast<std::int32_t>(Int(rows, row, 4)), Int(rows, row, 5),
                                              Text(rows, row, 6), Text(rows, row, 1)});
    }
    if (static_cast<std::size_t>(count) > limit) {
        page.next = SnapshotCursor{page.records.back().seq, page.records.back().digest};
    }
    return page;
}

bool PostgresSnapshotStore::Healthy() const {
    if (!writeLate_) return Run(Statement{"ping", {}, true}).ok();
    // A commit came too late: unhealthy until a write commits in time again, tried at most once
    // a second and by one caller at a time (the others, and the upload that was just late, are
    // answered at once).
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kWriteProbeInterval).count();
    if (now - writeLateAt_ < interval || probing_.exchange(true)) return false;
    const bool committed = Run(Statement{"write_probe", {}, true}).ok();
    if (committed) writeLate_ = false;
    probing_ = false;
    return committed;
}

Platform::Status PostgresSnapshotStore::KeepKeysFile(std::shared_ptr<const KeptKeysFile> keysFile) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * keysFile->bytes.size());
    for (std::uint8_t byte : keysFile->bytes) {
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 0x0f]);
    }
    auto result = Run(Statement{"keep_keys_file",
                                {std::to_string(keysFile->id.version), std::to_string(keysFile->id.checksum), hex},
                                true});
    if (!result) return result.error().Within("keeping the keys file failed");
    return Platform::Ok();
}

Platform::Result<KeptKeysFiles> PostgresSnapshotStore::KeysFiles() const {
    auto result = Run(Statement{"read_keys_files", {}});
    if (!result) return result.error().Within("reading the kept keys files failed");
    KeptKeysFiles files;
    for (int row = 0; row < PQntuples(result->get()); ++row) {
        const std::string hex = Text(result->get(), row, 0);
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        auto kept = KeptKeysFile::FromBytes(std::move(bytes));
        if (!kept) return MakeError("a kept keys file does not parse: " + kept.error().Describe());
        files.push_back(std::move(*kept));
    }
    SortNewestFirst(files);
    return files;
}

}  // namespace Orvane::Server
