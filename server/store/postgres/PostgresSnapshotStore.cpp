#include "server/store/postgres/PostgresSnapshotStore.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "server/store/PagePicker.h"
#include "server/store/UploadRowFormat.h"
#include "server/store/postgres/PostgresSchema.h"

namespace Orvane::Server {
namespace {

using Platform::MakeError;

// The answers to uploads per hour, each connection on a slot of its own (see the schema). An
// accepted upload counts itself in its own transaction.
constexpr const char* kCountAccepted =
    "INSERT INTO upload_answers (hour, answer, slot, answers) VALUES ($1::bigint, 0, pg_backend_pid() % 1024, 1) "
    "ON CONFLICT (hour, answer, slot) DO UPDATE SET answers = upload_answers.answers + 1";
// The answers of several hours and kinds in one statement.
constexpr const char* kCountAnswers =
    "INSERT INTO upload_answers (hour, answer, slot, answers)"
    " SELECT t.hour, t.answer, pg_backend_pid() % 1024, t.answers"
    " FROM unnest($1::bigint[], $2::smallint[], $3::bigint[]) AS t(hour, answer, answers)"
    " ORDER BY t.hour, t.answer"
    " ON CONFLICT (hour, answer, slot) DO UPDATE SET answers = upload_answers.answers + excluded.answers";
constexpr const char* kReadAnswers =
    "SELECT hour, answer, sum(answers)::bigint FROM upload_answers GROUP BY hour, answer";

// The kept counts: per player from its figure row, per event from the day_events rows.
constexpr const char* kReadStats =
    "SELECT player_id, NULL, snapshots FROM players WHERE snapshots > 0 "
    "UNION ALL SELECT NULL, event_id, sum(snapshots)::bigint FROM day_events GROUP BY event_id";
constexpr const char* kReadTotals = "SELECT event_id, sum(snapshots)::bigint FROM day_events GROUP BY event_id";
// $1 NULL: from the first player; ids in byte order ("C"), as the SQLite store pages them.
constexpr const char* kReadPlayers =
    "SELECT player_id, snapshots FROM players WHERE snapshots > 0 AND ($1::text IS NULL OR player_id > $1::text) "
    "ORDER BY player_id LIMIT $2::bigint";
// A player's rows in the order of their last seq from ($2, $3) on, whose first seq is at most
// $4, $5 at a time: where a page's rows are looked for.
// The player's first rows from a cursor on, in the order of their last seq, and, beyond them, the
// rows whose first seq is at most the last of those rows' last seq: all that can still add to a
// page those first rows fill, in one round trip. `beyond` tells the two apart.
constexpr const char* kPageHead =
    "WITH head AS (SELECT upload_id, last_seq, first_seq, record_keys, keys_file, records FROM uploads "
    "WHERE player_id = $1::text AND (last_seq, upload_id) > ($2::bigint, $3::bigint) "
    "ORDER BY last_seq, upload_id LIMIT $4::bigint), "
    "head_end AS (SELECT last_seq, upload_id FROM head ORDER BY last_seq DESC, upload_id DESC LIMIT 1) "
    "SELECT upload_id, last_seq, record_keys, keys_file, records, first_seq, false AS beyond FROM head "
    "UNION ALL (SELECT u.upload_id, u.last_seq, u.record_keys, u.keys_file, u.records, u.first_seq, true "
    "FROM uploads u, head_end e WHERE u.player_id = $1::text AND (u.last_seq, u.upload_id) > (e.last_seq, "
    "e.upload_id) AND u.first_seq <= e.last_seq ORDER BY u.last_seq, u.upload_id LIMIT $4::bigint) "
    "ORDER BY beyond, last_seq, upload_id";
constexpr const char* kPageUploads =
    "SELECT upload_id, last_seq, record_keys, keys_file, records FROM uploads WHERE player_id = $1::text AND "
    "(last_seq, upload_id) > ($2::bigint, $3::bigint) AND first_seq <= $4::bigint "
    "ORDER BY last_seq, upload_id LIMIT $5::bigint";
constexpr const char* kReadKeysFileNumbers = "SELECT keys_file, bytes FROM keys_files";
// Holds off uploads (which insert rows) until the figures are counted again.
constexpr const char* kRebuildStart =
    "LOCK TABLE uploads IN SHARE MODE; TRUNCATE dims, players, player_days, player_levels, player_levels_ever, "
    "level_players, cohorts, day_players, day_events, day_sessions, day_lengths, day_levels, day_ads RESTART "
    "IDENTITY; "
    "DECLARE every_upload BINARY CURSOR FOR SELECT player_id, upload_id, keys_file, record_keys, records FROM uploads "
    "ORDER BY upload_id";

constexpr const char* kPing = "SELECT 1";
constexpr const char* kKeepKeysFile =
    "INSERT INTO keys_files (version, checksum, bytes) VALUES ($1::bigint, $2::bigint, decode($3::text, 'hex')) "
    "ON CONFLICT (version, checksum) DO NOTHING";

// A write that changes nothing, to learn whether a commit comes through in time: one that waits
// for a synchronous standby waits here too.
constexpr const char* kWriteProbe = "UPDATE orvane_schema SET version = version";

struct Prepared {
    const char* name;
    const char* sql;
};
constexpr Prepared kStatements[] = {{"read_totals", kReadTotals},      {"read_players", kReadPlayers},
                                    {"read_stats", kReadStats},        {"page_uploads", kPageUploads},
                                    {"page_head", kPageHead},          {"ping", kPing},
                                    {"keep_keys_file", kKeepKeysFile}, {"read_keys_file_numbers", kReadKeysFileNumbers},
                                    {"write_probe", kWriteProbe},      {"count_accepted", kCountAccepted},
                                    {"count_answers", kCountAnswers},  {"read_answers", kReadAnswers}};

// The rows a page's first read asks for: most uploads hold tens of records, so a page of a
// thousand mostly lies in a few of them. The reads after it ask for twice as many as the one
// before, up to a limit.
constexpr std::int64_t kPageHeadRows = 16;
constexpr std::int64_t kPageRowsMostAtOnce = 512;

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
    return PostgresUploadWriter::Prepare(connection);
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
    if (auto loaded = store->LoadKeysFiles(); !loaded) {
        return loaded.error().Within("cannot use the PostgreSQL database (" + uri.Where() + ")");
    }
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

Platform::Status PostgresSnapshotStore::InSession(const std::function<Platform::Status(PostgresSession&)>& body,
                                                  bool transaction, bool bounded, const std::string& begin) const {
    constexpr int kAttempts = 3;
    std::string why;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        auto lease = pool_->Acquire();
        if (!lease) return Unavailable(lease.error().message);
        std::optional<std::chrono::steady_clock::time_point> deadline;
        if (bounded) deadline = std::chrono::steady_clock::now() + options_.commitTimeout;
        PostgresSession session(lease->get(), deadline);
        Platform::Status done = transaction ? session.Do(begin) : Platform::Ok();
        if (done) done = body(session);
        if (done && transaction) done = session.Do("COMMIT");
        if (done) {
            if (outage_.exchange(false) && options_.log) {
                options_.log("the PostgreSQL database (" + uri_.Where() + ") answers again");
            }
            return Platform::Ok();
        }
        if (session.late()) {
            // Perhaps committed here and not on the synchronous standby: never a success. The
            // device sends the file again, which stores nothing twice.
            if (session.unusable()) {
                lease->Discard();
            } else if (transaction) {
                static_cast<void>(PostgresSession(lease->get(), std::nullopt).Exec("ROLLBACK"));
            }
            writeLateAt_ = std::chrono::steady_clock::now().time_since_epoch().count();
            writeLate_ = true;
            return Unavailable("no answer within " + SecondsText(options_.commitTimeout) +
                               " (a commit waits so for a synchronous standby that is gone)");
        }
        why = done.error().message;
        const std::string state = session.sqlState();
        if (session.unusable() || IsConnectionError(state.c_str()) || IsReadOnlyError(state.c_str())) {
            // Pooled connections die together when the database restarts or its primary is
            // lost: one fresh try, which with a multi-host URI finds the writable host. An upload
            // whose commit was lost with its connection stored its row; stored again, it finds
            // the row and adds nothing.
            lease->Discard();
            if (attempt == 0) continue;
            return Unavailable(why);
        }
        if (transaction) static_cast<void>(PostgresSession(lease->get(), std::nullopt).Exec("ROLLBACK"));
        if (state.empty()) return MakeError(why);  // not the database's refusal: a damaged row
        if (!IsRetryable(state.c_str())) break;
    }
    return MakeError("the PostgreSQL database (" + uri_.Where() + ") refused the statement: " + why);
}

std::shared_ptr<const KeptKeysFile> PostgresSnapshotStore::KeysFileOf(std::int64_t number,
                                                                      PostgresSession& session) const {
    {
        std::lock_guard lock(keysMutex_);
        if (auto found = keysFiles_.find(number); found != keysFiles_.end()) return found->second;
    }
    // Kept by another server since they were read: read again on the session's own connection,
    // so a call never waits for a second connection of the pool.
    if (!LoadKeysFiles(&session)) return nullptr;
    std::lock_guard lock(keysMutex_);
    auto found = keysFiles_.find(number);
    return found == keysFiles_.end() ? nullptr : found->second;
}

StoredKeysFiles PostgresSnapshotStore::Catalog(PostgresSession& session) const {
    StoredKeysFiles catalog;
    catalog.byNumber = [this, &session](std::int64_t number) { return KeysFileOf(number, session); };
    std::lock_guard lock(keysMutex_);
    KeptKeysFiles files;
    for (const auto& [number, file] : keysFiles_) files.push_back(file);
    SortNewestFirst(files);
    if (!files.empty()) catalog.names = files.front()->factKeys;
    return catalog;
}

Platform::Status PostgresSnapshotStore::LoadKeysFiles(PostgresSession* on) const {
    std::map<std::int64_t, std::shared_ptr<const KeptKeysFile>> files;
    const auto read = [&](PostgresSession& session) -> Platform::Status {
        ORVANE_ASSIGN_OR_RETURN(auto rows, session.Run("read_keys_file_numbers", {}));
        for (int row = 0; row < RowCount(rows.get()); ++row) {
            const auto bytes = RowBytes(rows.get(), row, 1);
            auto kept = KeptKeysFile::FromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
            if (!kept) return MakeError("a kept keys file does not parse: " + kept.error().Describe());
            files[RowNumber(rows.get(), row, 0)] = std::move(*kept);
        }
        return Platform::Ok();
    };
    ORVANE_RETURN_IF_ERROR(on ? read(*on) : InSession(read, false, false));
    std::lock_guard lock(keysMutex_);
    keysFiles_ = std::move(files);
    keysFileNumbers_.clear();
    for (const auto& [number, file] : keysFiles_) keysFileNumbers_[file->id] = number;
    return Platform::Ok();
}

Platform::Result<std::int64_t> PostgresSnapshotStore::NumberOf(const std::shared_ptr<const KeptKeysFile>& keysFile) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        {
            std::lock_guard lock(keysMutex_);
            if (auto found = keysFileNumbers_.find(keysFile->id); found != keysFileNumbers_.end()) {
                return found->second;
            }
        }
        ORVANE_RETURN_IF_ERROR(KeepKeysFile(keysFile));
    }
    return MakeError("the keys file of the upload is not kept");
}

Platform::Result<StoreOutcome> PostgresSnapshotStore::Store(UploadBatch batch) {
    StoreOutcome outcome{batch.records.size(), 0};
    std::optional<std::int64_t> keysFile;
    if (batch.keysFile) {
        auto number = NumberOf(batch.keysFile);
        if (!number) return number.error().Within("storing the upload failed");
        keysFile = *number;
    }
    std::optional<StoredKeysFiles> catalog;
    std::vector<PostgresUploadWriter> committed;
    auto stored = InSession(
        [&](PostgresSession& session) -> Platform::Status {
            // Connected again since the file was known stored: the database may not hold it.
            outcome.stale = batch.knownStoredUnder && *batch.knownStoredUnder != pool_->Opened();
            if (outcome.stale) return Platform::Ok();
            catalog = Catalog(session);
            committed.clear();
            committed.emplace_back(session, dims_, *catalog);
            ORVANE_ASSIGN_OR_RETURN(outcome.added, committed.back().Store(batch, keysFile, true));
            // Counted with the upload: a re-send that adds nothing too.
            if (batch.acceptedHour) {
                ORVANE_RETURN_IF_ERROR(session.Run("count_accepted", PostgresParams().Number(*batch.acceptedHour)));
            }
            return Platform::Ok();
        },
        true, true, "BEGIN; " + PostgresUploadWriter::LockPlayer(batch.playerId));
    if (!stored) return stored.error().Within("storing the upload failed");
    for (auto& writer : committed) writer.Committed();
    writeLate_ = false;
    return outcome;
}

Platform::Status PostgresSnapshotStore::RebuildFigures() {
    ORVANE_RETURN_IF_ERROR(LoadKeysFiles());
    DimNumbers dims;
    auto rebuilt = InSession(
        [&](PostgresSession& session) -> Platform::Status {
            dims.Clear();
            const StoredKeysFiles catalog = Catalog(session);
            PostgresUploadWriter writer(session, dims, catalog);
            ORVANE_RETURN_IF_ERROR(session.Exec(kRebuildStart));
            for (;;) {
                ORVANE_ASSIGN_OR_RETURN(auto rows, session.Exec("FETCH 200 FROM every_upload"));
                if (RowCount(rows.get()) == 0) break;
                for (int row = 0; row < RowCount(rows.get()); ++row) {
                    const pg_result* r = rows.get();
                    const std::optional<std::int64_t> keysFile =
                        RowIsNull(r, row, 2) ? std::nullopt : std::optional(RowNumber(r, row, 2));
                    ORVANE_ASSIGN_OR_RETURN(auto facts, StoredUploadFacts(catalog, keysFile, RowBytes(r, row, 3),
                                                                          RowBytes(r, row, 4)));
                    ORVANE_RETURN_IF_ERROR(writer.CountStored(RowText(r, row, 0), RowNumber(r, row, 1), facts));
                }
            }
            return Platform::Ok();
        },
        true, false);
    // The numbers of the versions and OSes were made again: what was known of them is forgotten.
    dims_.Clear();
    if (!rebuilt) return rebuilt.error().Within("counting the figures again failed");
    return Platform::Ok();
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

Platform::Result<bool> PostgresSnapshotStore::ReadPageHead(PostgresSession& session, const std::string& playerId,
                                                           PageScan& scan, PagePicker& picker) const {
    ORVANE_ASSIGN_OR_RETURN(
        auto rows,
        session.Run("page_head",
                    PostgresParams().Text(playerId).Number(scan.lastSeq).Number(scan.uploadId).Number(kPageHeadRows)));
    const pg_result* r = rows.get();
    int headRows = 0;
    int beyondRows = 0;
    std::optional<std::int64_t> largest;  // of the page found, until a row is taken again
    for (int row = 0; row < RowCount(r); ++row) {
        if (RowNumber(r, row, 6) != 0) {
            ++beyondRows;
            // The rows beyond the first ones count only when those hold the page.
            if (!picker.Full()) continue;
        } else {
            ++headRows;
        }
        scan.uploadId = RowNumber(r, row, 0);
        scan.lastSeq = RowNumber(r, row, 1);
        // Once the page is found, a row adds to it only up to its largest seq.
        if (picker.Full()) {
            if (!largest) largest = picker.LargestSeq();
            if (RowNumber(r, row, 5) > *largest) continue;
            largest.reset();
        }
        ScannedUpload upload{RowBytes(r, row, 2), RowBytes(r, row, 4), !RowIsNull(r, row, 3), nullptr};
        if (upload.namesKeysFile) upload.keysFile = KeysFileOf(RowNumber(r, row, 3), session);
        ORVANE_RETURN_IF_ERROR(picker.Take(upload));
    }
    // Fewer first rows than asked for: the player has no more.
    if (headRows < kPageHeadRows) return false;
    return !picker.Full() || beyondRows == kPageHeadRows;
}

Platform::Status PostgresSnapshotStore::ScanPageRows(PostgresSession& session, const std::string& playerId,
                                                     std::int64_t maxFirstSeq, bool untilFull, PageScan& scan,
                                                     PagePicker& picker) const {
    for (std::int64_t batch = 2 * kPageHeadRows; !scan.exhausted; batch = std::min(2 * batch, kPageRowsMostAtOnce)) {
        ORVANE_ASSIGN_OR_RETURN(auto rows, session.Run("page_uploads", PostgresParams()
                                                                           .Text(playerId)
                                                                           .Number(scan.lastSeq)
                                                                           .Number(scan.uploadId)
                                                                           .Number(maxFirstSeq)
                                                                           .Number(batch)));
        const pg_result* r = rows.get();
        for (int row = 0; row < RowCount(r); ++row) {
            // The rest of the read, should the page be found before it, are read again by the
            // next scan from this row on.
            if (untilFull && picker.Full()) return Platform::Ok();
            scan.uploadId = RowNumber(r, row, 0);
            scan.lastSeq = RowNumber(r, row, 1);
            ScannedUpload upload{RowBytes(r, row, 2), RowBytes(r, row, 4), !RowIsNull(r, row, 3), nullptr};
            if (upload.namesKeysFile) upload.keysFile = KeysFileOf(RowNumber(r, row, 3), session);
            ORVANE_RETURN_IF_ERROR(picker.Take(upload));
        }
        // A short read found every row there is, whatever the first seq.
        if (RowCount(r) < batch && maxFirstSeq == std::numeric_limits<std::int64_t>::max()) scan.exhausted = true;
        if (RowCount(r) < batch || (untilFull && picker.Full())) return Platform::Ok();
    }
    return Platform::Ok();
}

Platform::Result<StoredPage> PostgresSnapshotStore::ReadStoredPage(const std::string& playerId,
                                                                   const std::optional<SnapshotCursor>& after,
                                                                   std::size_t limit) const {
    StoredPage page;
    auto read = InSession(
        [&](PostgresSession& session) -> Platform::Status {
            PagePicker picker(after, limit);
            // The player's rows in the order of their last seq, from the cursor on, until a page
            // and one more are found; then the rest of those whose first seq is at most the
            // largest found. Mostly the first read finds all of them.
            PageScan scan{picker.StartSeq() - 1, std::numeric_limits<std::int64_t>::max()};
            ORVANE_ASSIGN_OR_RETURN(const bool more, ReadPageHead(session, playerId, scan, picker));
            if (more && !picker.Full()) {
                ORVANE_RETURN_IF_ERROR(
                    ScanPageRows(session, playerId, std::numeric_limits<std::int64_t>::max(), true, scan, picker));
            }
            if (more && picker.Full()) {
                ORVANE_RETURN_IF_ERROR(ScanPageRows(session, playerId, picker.LargestSeq(), false, scan, picker));
            }
            ORVANE_ASSIGN_OR_RETURN(page, picker.Finish());
            return Platform::Ok();
        },
        false, false);
    if (!read) return read.error().Within("reading the snapshots failed");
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
    if (auto loaded = LoadKeysFiles(); !loaded) return loaded.error().Within("keeping the keys file failed");
    return Platform::Ok();
}

Platform::Result<KeptKeysFiles> PostgresSnapshotStore::KeysFiles() const {
    if (auto loaded = LoadKeysFiles(); !loaded) return loaded.error().Within("reading the kept keys files failed");
    std::lock_guard lock(keysMutex_);
    KeptKeysFiles files;
    for (const auto& [number, file] : keysFiles_) files.push_back(file);
    SortNewestFirst(files);
    return files;
}

}  // namespace Orvane::Server
