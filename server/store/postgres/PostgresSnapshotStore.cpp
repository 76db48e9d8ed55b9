#include "server/store/postgres/PostgresSnapshotStore.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <vector>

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
constexpr const char* kPageKeys =
    "SELECT upload_id, last_seq, record_keys FROM uploads WHERE player_id = $1::text AND "
    "(last_seq, upload_id) > ($2::bigint, $3::bigint) AND first_seq <= $4::bigint "
    "ORDER BY last_seq, upload_id LIMIT $5::bigint";
constexpr const char* kPageRows =
    "SELECT upload_id, keys_file, record_keys, records FROM uploads WHERE player_id = $1::text AND "
    "upload_id = ANY($2::bigint[])";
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
                                    {"read_stats", kReadStats},        {"page_keys", kPageKeys},
                                    {"page_rows", kPageRows},          {"ping", kPing},
                                    {"keep_keys_file", kKeepKeysFile}, {"read_keys_file_numbers", kReadKeysFileNumbers},
                                    {"write_probe", kWriteProbe},      {"count_accepted", kCountAccepted},
                                    {"count_answers", kCountAnswers},  {"read_answers", kReadAnswers}};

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

Platform::Result<SnapshotPage> PostgresSnapshotStore::ReadPage(const std::string& playerId,
                                                               const std::optional<SnapshotCursor>& after,
                                                               std::size_t limit) const {
    limit = std::clamp<std::size_t>(limit, 1, kMaxPageRows);
    // Without a cursor the page starts before the smallest sequence number a record can hold.
    const std::int64_t afterSeq = after ? after->seq : std::int64_t{std::numeric_limits<std::int32_t>::min()} - 1;
    const std::string afterDigest = after ? after->digest : std::string{};
    struct Candidate {
        std::int64_t seq;
        std::string digestKey;
        std::int64_t uploadId;
        std::size_t entry;
    };
    // Digests are compared as the read side shows them, which only a tie on seq needs.
    const auto byKey = [](const Candidate& a, const Candidate& b) {
        if (a.seq != b.seq) return a.seq < b.seq;
        return UploadRowFormat::DigestText(a.digestKey) < UploadRowFormat::DigestText(b.digestKey);
    };
    SnapshotPage page;
    auto read = InSession(
        [&](PostgresSession& session) -> Platform::Status {
            std::vector<Candidate> candidates;
            const auto keepFirst = [&] {
                if (candidates.size() <= limit + 1) return;
                std::nth_element(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(limit),
                                 candidates.end(), byKey);
                candidates.resize(limit + 1);
            };
            // The player's rows in the order of their last seq, from the cursor on, a few at a
            // time until a page and one more are found; then the rest of those whose first seq is
            // below the largest found.
            std::int64_t fromLastSeq = afterSeq - 1;
            std::int64_t fromUpload = std::numeric_limits<std::int64_t>::max();
            const auto scan = [&](std::int64_t maxFirstSeq, bool untilFull) -> Platform::Status {
                constexpr std::int64_t kRowsAtOnce = 32;
                for (;;) {
                    ORVANE_ASSIGN_OR_RETURN(auto rows, session.Run("page_keys", PostgresParams()
                                                                                    .Text(playerId)
                                                                                    .Number(fromLastSeq)
                                                                                    .Number(fromUpload)
                                                                                    .Number(maxFirstSeq)
                                                                                    .Number(kRowsAtOnce)));
                    const pg_result* r = rows.get();
                    for (int row = 0; row < RowCount(r); ++row) {
                        const std::int64_t uploadId = RowNumber(r, row, 0);
                        fromLastSeq = RowNumber(r, row, 1);
                        fromUpload = uploadId;
                        ORVANE_ASSIGN_OR_RETURN(auto entries, UploadRowFormat::ReadEntries(RowBytes(r, row, 2)));
                        for (std::size_t e = 0; e < entries.size(); ++e) {
                            const RowEntry& entry = entries[e];
                            if (entry.seq < afterSeq) continue;
                            if (entry.seq == afterSeq &&
                                (afterDigest.empty() || UploadRowFormat::DigestText(entry.digestKey) <= afterDigest)) {
                                continue;
                            }
                            candidates.push_back(Candidate{entry.seq, entry.digestKey, uploadId, e});
                        }
                        if (candidates.size() > 4 * (limit + 1)) keepFirst();
                    }
                    if (RowCount(r) < kRowsAtOnce || (untilFull && candidates.size() > limit)) return Platform::Ok();
                }
            };
            ORVANE_RETURN_IF_ERROR(scan(std::numeric_limits<std::int64_t>::max(), true));
            keepFirst();
            if (candidates.size() > limit) {
                const std::int64_t largest =
                    std::max_element(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
                        return a.seq < b.seq;
                    })->seq;
                ORVANE_RETURN_IF_ERROR(scan(largest, false));
                keepFirst();
            }
            std::sort(candidates.begin(), candidates.end(), byKey);
            page = SnapshotPage{};
            if (candidates.size() > limit) {
                candidates.resize(limit);
                page.next =
                    SnapshotCursor{candidates.back().seq, UploadRowFormat::DigestText(candidates.back().digestKey)};
            }
            // Each row that holds a record of the page is read once, and only those records decoded.
            std::map<std::int64_t, std::vector<std::size_t>> wanted;  // upload -> candidates
            for (std::size_t c = 0; c < candidates.size(); ++c) wanted[candidates[c].uploadId].push_back(c);
            std::vector<std::int64_t> uploads;
            for (const auto& [uploadId, picks] : wanted) uploads.push_back(uploadId);
            std::vector<std::optional<SnapshotRecord>> records(candidates.size());
            if (!uploads.empty()) {
                ORVANE_ASSIGN_OR_RETURN(auto rows, session.Run("page_rows", PostgresParams().Text(playerId).Text(
                                                                                NumberArray(uploads))));
                const pg_result* r = rows.get();
                for (int row = 0; row < RowCount(r); ++row) {
                    const auto& picks = wanted[RowNumber(r, row, 0)];
                    std::shared_ptr<const KeptKeysFile> keysFile;
                    if (!RowIsNull(r, row, 1)) {
                        keysFile = KeysFileOf(RowNumber(r, row, 1), session);
                        if (!keysFile) return MakeError("a stored upload's keys file is not kept");
                    }
                    ORVANE_ASSIGN_OR_RETURN(auto entries, UploadRowFormat::ReadEntries(RowBytes(r, row, 2)));
                    std::vector<std::size_t> entryIndexes;
                    for (std::size_t c : picks) entryIndexes.push_back(candidates[c].entry);
                    ORVANE_ASSIGN_OR_RETURN(auto decoded, UploadRowFormat::Decode(keysFile.get(), entries,
                                                                                  RowBytes(r, row, 3), entryIndexes));
                    for (std::size_t i = 0; i < picks.size(); ++i) records[picks[i]] = std::move(decoded[i]);
                }
            }
            for (auto& record : records) {
                if (!record) return MakeError("a stored upload of the page is gone");
                page.records.push_back(std::move(*record));
            }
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
