/*
 * Answers the dashboard's reads from PostgreSQL. Figures and player summaries come from tables
 * that already hold the counts, while a player's log and ReadSnapshots decode the stored uploads.
 * Query runs the SQL on pooled connections; UploadDecoder turns upload rows into records with the
 * keys files it loaded beforehand. Result columns are read by position, so a SELECT list and the
 * code reading it must change together. A row callback given to Each can neither stop the query
 * nor return an error, so a failure inside one is kept in a local status and checked after the
 * query.
 */
#include "server/read/PostgresDashboardSource.h"

#include <libpq-fe.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "server/read/EarliestRecords.h"
#include "server/read/FigureCounter.h"
#include "server/read/ScanParts.h"
#include "server/store/KeptKeysFile.h"
#include "server/store/UploadRowFormat.h"
#include "server/store/postgres/PostgresSession.h"

namespace Orvane::Server {
namespace {

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;
using Parameters = std::vector<std::optional<std::string>>;

// Connections for pages being read at once; more wait for one.
constexpr std::size_t kConnections = 2;

// $1 and $2 are the first and last day, $3 and $4 the version and OS ('' for any): the filter's
// days, and the version and OS rows it matches. The per-day tables are summed over their slots.
const std::string kDays = " day BETWEEN $1::bigint AND $2::bigint ";
// An empty version or OS switches its half of the test off, so a filter on the version alone
// matches the rows of that version under each OS.
const std::string kDims =
    " dim IN (SELECT dim FROM dims WHERE ($3::text = '' OR version = $3::text) AND ($4::text = '' OR os = $4::text)) ";
// The pieces carry their own spaces at both ends, so they join without more. These strings are
// built at start-up in the order they are written here, so a piece must stand above the queries
// that use it.
const std::string kFiltered = " WHERE" + kDays + "AND" + kDims;

// In PostgreSQL the sum of a bigint column is a numeric; the cast back to bigint keeps the binary
// result a plain integer for RowNumber. The other sums are cast for the same reason.
const std::string kDayEvents =
    "SELECT day, event_id, sum(snapshots)::bigint FROM day_events" + kFiltered + "GROUP BY day, event_id";
// With neither version nor OS asked for, the per-day player counts are read from dim 0 alone. This
// query uses only $1 and $2.
const std::string kDayPlayersAnyVersion =
    "SELECT day, sum(active)::bigint FROM day_players WHERE dim = 0 AND" + kDays + "GROUP BY day";
// Leaves out dim 0, which the query for any version reads. A player can match under more than one
// dim on a day, so the numbers are counted distinct and not summed.
const std::string kDayPlayersOfVersion = "SELECT day, count(DISTINCT player_no) FROM player_days WHERE dim <> 0 AND" +
                                         kDays + "AND" + kDims + "GROUP BY day";
// Each player of the store is counted in one cohort.
const std::string kPlayersInStore = "SELECT coalesce(sum(installs), 0)::bigint FROM cohorts";
// Adding up the daily counts would count a player once for each active day; DISTINCT over the
// range counts a player active on three days once.
const std::string kPlayersAnyVersion = "SELECT count(DISTINCT player_no) FROM player_days WHERE dim = 0 AND" + kDays;
const std::string kPlayersOfVersion =
    "SELECT count(DISTINCT player_no) FROM player_days WHERE dim <> 0 AND" + kDays + "AND" + kDims;
const std::string kDaySessions =
    "SELECT day, sum(sessions)::bigint, sum(seconds)::bigint FROM day_sessions" + kFiltered + "GROUP BY day";
// A histogram: for each session length in seconds, how many session ends had it.
const std::string kLengths = "SELECT seconds, sum(ends)::bigint FROM day_lengths" + kFiltered + "GROUP BY seconds";
// The players whose first snapshot the filter counts, by its day, and how many of them have a
// snapshot 1, 7, 14 and 30 days later (whatever its version), as the store keeps them. A cohort
// whose slots sum to no install has no player left.
const std::string kCohorts =
    "SELECT day, sum(installs)::bigint, sum(d1)::bigint, sum(d7)::bigint, sum(d14)::bigint, sum(d30)::bigint "
    "FROM cohorts" +
    kFiltered + "GROUP BY day HAVING sum(installs) <> 0";
// has_level keeps events without a level apart from those of level 0. LevelOf expects it directly
// before level.
const std::string kLevels =
    "SELECT has_level, level, sum(started)::bigint, sum(won)::bigint, sum(lost)::bigint, sum(restarted)::bigint "
    "FROM day_levels" +
    kFiltered + "GROUP BY has_level, level";
// ReadFigures takes outcome 0 as the players who started the level and 1 as those who won it.
// DISTINCT counts a player who tried a level on several days of the range once.
const std::string kLevelPlayers =
    "SELECT has_level, level, outcome, count(DISTINCT player_no) FROM player_levels WHERE outcome IN (0, 1) AND" +
    kDays + "AND" + kDims + "GROUP BY has_level, level, outcome";
// The same over the whole store, as the store keeps it.
const std::string kLevelPlayersEver =
    "SELECT has_level, level, outcome, sum(players)::bigint FROM level_players GROUP BY has_level, level, outcome "
    "HAVING sum(players) <> 0";
// One row for each pair of placement and reason, so a placement can come back in several rows,
// which ReadFigures adds together.
const std::string kAds = "SELECT placement, reason, sum(watched)::bigint, sum(refused)::bigint FROM day_ads" +
                         kFiltered + "GROUP BY placement, reason";
// On an empty table this still gives one row, with NULL in both columns.
constexpr const char* kSpanDays = "SELECT min(day), max(day) FROM day_events";
constexpr const char* kSpanVersions =
    "SELECT DISTINCT d.version, d.os FROM day_events AS e JOIN dims AS d ON d.dim = e.dim WHERE e.event_id = 69";

// SummaryOf reads these ten columns by position. The text ends inside its WHERE clause, so a query
// built on it goes on with AND. Player rows whose snapshot count is 0 are left out.
const std::string kSummaryColumns =
    "SELECT p.player_id, p.first_time_ms, p.last_time_ms, p.snapshots, p.sessions, p.furthest_level, p.ads_watched, "
    "p.ads_refused, d.version, d.os FROM players AS p JOIN dims AS d ON d.dim = p.dim WHERE p.snapshots > 0 ";
// Ids after $1 that begin with $2 (compared by characters, never as a pattern), at most $3, in
// bytewise order (the column's collation is "C").
const std::string kPlayerList = kSummaryColumns +
                                "AND p.player_id > $1::text AND substr(p.player_id, 1, length($2::text)) = $2::text "
                                "ORDER BY p.player_id LIMIT $3::bigint";
const std::string kOnePlayer = kSummaryColumns + "AND p.player_id = $1::text";
constexpr const char* kPlayerCount = "SELECT snapshots FROM players WHERE player_id = $1::text";
// The keys file comes only as a flag for whether there is one, not as its number, so these rows
// can't be given to UploadDecoder.
constexpr const char* kPlayerUploadTimes =
    "SELECT upload_id, keys_file IS NOT NULL, record_keys, records FROM uploads WHERE player_id = $1::text";
// The same four columns as kAllUploads, because UploadDecoder::Decode reads the rows of both.
constexpr const char* kOneUpload =
    "SELECT player_id, keys_file, record_keys, records FROM uploads WHERE player_id = $1::text AND "
    "upload_id = $2::bigint";
// The order by player_id is what ReadSnapshots relies on: a player whose uploads were scattered
// would be handed on in parts, each tagged without the others.
constexpr const char* kAllUploads =
    "SELECT player_id, keys_file, record_keys, records FROM uploads ORDER BY player_id, upload_id";
constexpr const char* kKeysFiles = "SELECT keys_file, bytes FROM keys_files";

// Runs queries with text parameters (NULL for none) on a connection of the pool; rows come in
// binary.
class Query {
public:
    explicit Query(PostgresConnectionPool& pool) : pool_(pool) {}

    // A connection that broke (the pooled connections all break when the database restarts) is
    // replaced and the query tried once more on the new one.
    Platform::Result<ResultPtr> Run(const std::string& sql, const Parameters& parameters) const {
        // The pointers lead into the strings of the parameters, which outlive both attempts.
        const std::vector<const char*> values = Values(parameters);
        for (int attempt = 0;; ++attempt) {
            // Taken anew in each round; the lease of a failed round ends with that round, before
            // another connection is asked for.
            auto lease = pool_.Acquire();
            if (!lease) return Platform::UnavailableError("dashboard query: " + lease.error().message);
            // The null arrays leave types to the server and mark the parameters as text; the final
            // 1 asks for the results in binary.
            ResultPtr result(PQexecParams(lease->get(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                                          values.data(), nullptr, nullptr, 1),
                             PQclear);
            // Only a result with rows, even none of them, counts as success, so this is for SELECT
            // statements and not for commands.
            if (PQresultStatus(result.get()) == PGRES_TUPLES_OK) return result;
            const Platform::Error error = Failed(*lease, result.get());
            // Repeating helps only when the connection was lost. A query the server refused would
            // be refused again, so that error goes back at once.
            if (error.kind != Platform::ErrorKind::Unavailable || attempt > 0) return error;
        }
    }

    // Hands the rows to `onRow` one at a time as they arrive; `onRow` returns false to stop, which
    // closes the connection rather than read the rest. A connection found broken before any row
    // came is replaced and the query sent once more.
    Platform::Status Stream(const char* sql, const std::function<bool(const PGresult*)>& onRow) const {
        for (int attempt = 0;; ++attempt) {
            auto acquired = pool_.Acquire();
            if (!acquired) return Platform::UnavailableError("dashboard query: " + acquired.error().message);
            PostgresConnectionPool::Lease& lease = *acquired;
            // Single-row mode has to be set right after the send and before the first PQgetResult;
            // without it libpq would gather the whole result in memory first.
            if (!PQsendQueryParams(lease.get(), sql, 0, nullptr, nullptr, nullptr, nullptr, 1) ||
                !PQsetSingleRowMode(lease.get())) {
                Platform::Error error = Failed(lease, nullptr);
                if (error.kind != Platform::ErrorKind::Unavailable || attempt > 0) return error;
                continue;
            }
            bool going = true;
            bool anyRow = false;
            Platform::Status status = Platform::Ok();
            // libpq needs PQgetResult called until it returns null before the connection can take
            // another query, so an error does not end the loop.
            while (PGresult* raw = PQgetResult(lease.get())) {
                const ResultPtr result(raw, PQclear);
                const ExecStatusType kind = PQresultStatus(raw);
                // In this mode each row is a result of its own, and a PGRES_TUPLES_OK without rows
                // closes the set.
                if (kind == PGRES_SINGLE_TUPLE) {
                    anyRow = true;
                    going = onRow(raw);
                    if (!going) break;
                } else if (kind != PGRES_TUPLES_OK && status) {
                    status = QueryError(lease, raw);
                }
            }
            // After an early stop unread rows are still on the connection, so it can't go back to
            // the pool for the next query.
            if (!going || !status) lease.Discard();
            // Once a row has been handed on, sending the query again would hand on the same rows
            // twice, so the error is returned instead. A stop asked for by onRow comes back as
            // success, and the caller has to remember why it stopped.
            if (status || anyRow || attempt > 0 || status.error().kind != Platform::ErrorKind::Unavailable) {
                return status;
            }
        }
    }

    // Calls `onRow` for each row of a query.
    Platform::Status Each(const std::string& sql, const Parameters& parameters,
                          const std::function<void(const PGresult*, int)>& onRow) const {
        // Run returns only with the complete result, so its second attempt happens before any row
        // is handed on and no row is seen twice. The result is held in memory whole, which is why
        // the scan over all uploads uses Stream.
        ORVANE_ASSIGN_OR_RETURN(auto rows, Run(sql, parameters));
        for (int row = 0; row < PQntuples(rows.get()); ++row) onRow(rows.get(), row);
        return Platform::Ok();
    }

private:
    static std::vector<const char*> Values(const Parameters& parameters) {
        std::vector<const char*> values;
        // An unset parameter becomes a null pointer, which libpq sends as NULL; an empty string
        // stays an empty string.
        for (const auto& parameter : parameters) values.push_back(parameter ? parameter->c_str() : nullptr);
        return values;
    }

    // A connection lost, or a server shutting down or recovering, is the database gone
    // (Unavailable), not a query it refused.
    static Platform::Error QueryError(const PostgresConnectionPool::Lease& lease, const PGresult* result) {
        const std::string why = "dashboard query: " + PostgresErrorLine(lease.get());
        // A send that failed has no result to take an SQLSTATE from.
        const char* sqlState = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        if (PQstatus(lease.get()) != CONNECTION_OK || IsConnectionError(sqlState))
            return Platform::UnavailableError(why);
        return Platform::MakeError(why);
    }

    // The error, the connection closed when it is of no more use.
    static Platform::Error Failed(PostgresConnectionPool::Lease& lease, const PGresult* result) {
        // The message is read from the connection, so the error has to be built before Discard
        // closes it.
        Platform::Error error = QueryError(lease, result);
        if (error.kind == Platform::ErrorKind::Unavailable) lease.Discard();
        return error;
    }

    PostgresConnectionPool& pool_;
};

// In the order of $1 to $4. An unset version or OS goes as an empty string and not as NULL,
// because NULL = '' is not true in SQL and the filter would match nothing.
Parameters FilterParameters(const DashboardFilter& filter) {
    return {std::to_string(filter.fromDay), std::to_string(filter.toDay), filter.version, filter.os};
}

// The level is in the column right after hasLevel and is read only when the flag is set; otherwise
// the figures go under nullopt.
std::optional<std::int64_t> LevelOf(const PGresult* rows, int row, int hasLevel) {
    return RowNumber(rows, row, hasLevel) != 0 ? std::optional<std::int64_t>(RowNumber(rows, row, hasLevel + 1))
                                               : std::nullopt;
}

PlayerSummary SummaryOf(const PGresult* rows, int row) {
    PlayerSummary summary;
    summary.playerId = RowText(rows, row, 0);
    summary.firstSeenMs = RowNumber(rows, row, 1);
    summary.lastSeenMs = RowNumber(rows, row, 2);
    summary.snapshots = RowNumber(rows, row, 3);
    summary.sessions = RowNumber(rows, row, 4);
    // NULL leaves the level unset, so the pages show a dash and not level 0.
    if (!RowIsNull(rows, row, 5)) summary.furthestLevel = RowNumber(rows, row, 5);
    summary.adsWatched = RowNumber(rows, row, 6);
    summary.adsRefused = RowNumber(rows, row, 7);
    summary.version = RowText(rows, row, 8);
    summary.os = RowText(rows, row, 9);
    return summary;
}

// Decodes stored upload rows (player, keys file number, key set, records) with the kept keys files.
class UploadDecoder {
public:
    // Loads the kept keys files up front, so decoding needs no further query. One that does not
    // parse fails the whole load, even if no upload asked for later uses it.
    static Platform::Result<UploadDecoder> Load(const Query& query) {
        UploadDecoder decoder;
        Platform::Status parsed = Platform::Ok();
        ORVANE_RETURN_IF_ERROR(query.Each(kKeysFiles, {}, [&](const PGresult* rows, int row) {
            const auto bytes = RowBytes(rows, row, 1);
            auto kept = KeptKeysFile::FromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
            if (!kept) {
                parsed = Platform::MakeError("a kept keys file does not parse: " + kept.error().Describe());
                return;
            }
            decoder.keysFiles_[RowNumber(rows, row, 0)] = std::move(*kept);
        }));
        ORVANE_RETURN_IF_ERROR(parsed);
        return decoder;
    }

    // `want` picks the entries of the row to decode (all when empty).
    Platform::Status Decode(const PGresult* rows, int row, std::vector<SnapshotRecord>& into,
                            std::span<const std::size_t> want = {}) const {
        // A row without a keys file number is decoded with a null keys file. A number that was not
        // loaded is an error, since the records can't be read without their file.
        const KeptKeysFile* keysFile = nullptr;
        if (!RowIsNull(rows, row, 1)) {
            auto found = keysFiles_.find(RowNumber(rows, row, 1));
            if (found == keysFiles_.end()) return Platform::MakeError("a stored upload's keys file is not kept");
            keysFile = found->second.get();
        }
        ORVANE_ASSIGN_OR_RETURN(auto entries, UploadRowFormat::ReadEntries(RowBytes(rows, row, 2)));
        ORVANE_ASSIGN_OR_RETURN(auto records, UploadRowFormat::Decode(keysFile, entries, RowBytes(rows, row, 3), want));
        // Appends and never clears, so the caller can gather several uploads in one vector. A row
        // that fails to decode has added nothing by then.
        for (auto& record : records) into.push_back(std::move(record));
        return Platform::Ok();
    }

private:
    // Kept keys files by their number in the keys_files table.
    std::map<std::int64_t, std::shared_ptr<const KeptKeysFile>> keysFiles_;
};

// The order FigureCounter expects of a player's snapshots; the digest settles equal seq numbers,
// so the result does not depend on the order of the uploads.
bool InSeqOrder(const SnapshotRecord& a, const SnapshotRecord& b) {
    return a.seq != b.seq ? a.seq < b.seq : a.digest < b.digest;
}

}  // namespace

Platform::Result<std::unique_ptr<PostgresDashboardSource>> PostgresDashboardSource::Open(const PostgresUri& uri) {
    // The store's hosts, so the pages are never behind the uploads' answers.
    auto pool = PostgresConnectionPool::Open(uri.ConnectionText(), kConnections, nullptr,
                                             PostgresConnectionPool::Hosts::Writable);
    if (!pool) return pool.error().Within("dashboard on " + uri.Where());
    return std::unique_ptr<PostgresDashboardSource>(new PostgresDashboardSource(std::move(*pool)));
}

// The figures are read from the tables the store keeps them in, never counted from the uploads.
Platform::Result<DashboardFigures> PostgresDashboardSource::ReadFigures(const DashboardKeyIds&,
                                                                        const DashboardFilter& filter) const {
    const Query query(*pool_);
    const Parameters parameters = FilterParameters(filter);
    // PostgreSQL refuses a query given more parameters than it uses, so those that know only $1
    // and $2 get this shorter list.
    const Parameters days{parameters[0], parameters[1]};
    const bool anyVersion = filter.version.empty() && filter.os.empty();
    DashboardFigures figures;
    ORVANE_RETURN_IF_ERROR(query.Each(kDayEvents, parameters, [&](const PGresult* r, int row) {
        const std::int64_t count = RowNumber(r, row, 2);
        // A day has a row for each event, so the day's count is added up, and the same rows also
        // give the totals by event and overall. Later queries add to the entries of perDay or
        // create those not there yet.
        figures.perDay[RowNumber(r, row, 0)].snapshots += count;
        figures.perEvent[static_cast<std::int32_t>(RowNumber(r, row, 1))] += count;
        figures.snapshots += count;
    }));
    ORVANE_RETURN_IF_ERROR(query.Each(anyVersion ? kDayPlayersAnyVersion : kDayPlayersOfVersion,
                                      anyVersion ? days : parameters, [&](const PGresult* r, int row) {
                                          figures.perDay[RowNumber(r, row, 0)].players = RowNumber(r, row, 1);
                                      }));
    // The whole store's players are its player rows; a range or a version counts them by their days.
    const std::string& playersQuery = filter.WholeStore() ? kPlayersInStore
                                      : anyVersion        ? kPlayersAnyVersion
                                                          : kPlayersOfVersion;
    // The parameters are chosen by the same conditions as the query and must change with it: none,
    // two or all four.
    ORVANE_RETURN_IF_ERROR(query.Each(playersQuery,
                                      filter.WholeStore() ? Parameters{}
                                      : anyVersion        ? days
                                                          : parameters,
                                      [&](const PGresult* r, int row) { figures.players = RowNumber(r, row, 0); }));
    ORVANE_RETURN_IF_ERROR(query.Each(kDaySessions, parameters, [&](const PGresult* r, int row) {
        DayFigures& day = figures.perDay[RowNumber(r, row, 0)];
        day.sessions = RowNumber(r, row, 1);
        day.sessionSeconds = RowNumber(r, row, 2);
    }));
    ORVANE_RETURN_IF_ERROR(query.Each(kLengths, parameters, [&](const PGresult* r, int row) {
        // Keyed by the length: 12 sessions of 90 seconds are stored as sessionLengths[90] = 12.
        figures.sessionLengths[RowNumber(r, row, 0)] = RowNumber(r, row, 1);
    }));
    ORVANE_RETURN_IF_ERROR(query.Each(kCohorts, parameters, [&](const PGresult* r, int row) {
        const std::int64_t day = RowNumber(r, row, 0);
        // The installs of a cohort are also the new players of its day, so both figures come from
        // one column and agree.
        figures.perDay[day].newPlayers = RowNumber(r, row, 1);
        figures.retention[day] = CohortFigures{RowNumber(r, row, 1), RowNumber(r, row, 2), RowNumber(r, row, 3),
                                               RowNumber(r, row, 4), RowNumber(r, row, 5)};
    }));
    ORVANE_RETURN_IF_ERROR(query.Each(kLevels, parameters, [&](const PGresult* r, int row) {
        // Shares its entry with the player counts of the next query, whichever of the two creates
        // it.
        LevelFigures& level = figures.funnel[LevelOf(r, row, 0)];
        level.started += RowNumber(r, row, 2);
        level.won += RowNumber(r, row, 3);
        level.lost += RowNumber(r, row, 4);
        level.restarted += RowNumber(r, row, 5);
    }));
    ORVANE_RETURN_IF_ERROR(query.Each(filter.WholeStore() ? kLevelPlayersEver : kLevelPlayers,
                                      filter.WholeStore() ? Parameters{} : parameters, [&](const PGresult* r, int row) {
                                          // A level comes back in up to two rows. Level 7 with
                                          // outcome 0 and 12 players, then outcome 1 and 9
                                          // players, sets playersStarted to 12 and playersWon to
                                          // 9.
                                          LevelFigures& level = figures.funnel[LevelOf(r, row, 0)];
                                          (RowNumber(r, row, 2) == 0 ? level.playersStarted : level.playersWon) =
                                              RowNumber(r, row, 3);
                                      }));
    ORVANE_RETURN_IF_ERROR(query.Each(kAds, parameters, [&](const PGresult* r, int row) {
        PlacementFigures& placement = figures.placements[RowText(r, row, 0)];
        placement.watched += RowNumber(r, row, 2);
        // A row that holds only watched ads must not create a reason with the count 0, which would
        // show up as a refusal line in the CSV.
        if (RowNumber(r, row, 3) > 0) placement.refusedByReason[RowText(r, row, 1)] += RowNumber(r, row, 3);
    }));
    // The span is read without the filter, so it covers the days and versions of the whole store.
    ORVANE_RETURN_IF_ERROR(query.Each(kSpanDays, {}, [&](const PGresult* r, int row) {
        // An empty store answers with NULLs, and the span then keeps its initial days.
        if (RowIsNull(r, row, 0)) return;
        figures.span.firstDay = RowNumber(r, row, 0);
        figures.span.lastDay = RowNumber(r, row, 1);
    }));
    ORVANE_RETURN_IF_ERROR(query.Each(kSpanVersions, {}, [&](const PGresult* r, int row) {
        figures.span.versions.insert(RowText(r, row, 0));
        figures.span.oses.insert(RowText(r, row, 1));
    }));
    return figures;
}

Platform::Result<PlayerList> PostgresDashboardSource::ReadPlayers(const DashboardKeyIds&, const std::string& prefix,
                                                                  const std::string& after, std::size_t limit) const {
    PlayerList list;
    // One player more than the page holds is asked for, only to learn whether another page
    // follows. An empty after starts at the first id, as a non-empty id sorts after the empty
    // string.
    ORVANE_RETURN_IF_ERROR(
        Query(*pool_).Each(kPlayerList, {after, prefix, std::to_string(limit + 1)},
                           [&](const PGresult* r, int row) { list.players.push_back(SummaryOf(r, row)); }));
    if (list.players.size() > limit) {
        // With a limit of 50 and 51 rows back, the extra one is dropped and next is the 50th id;
        // the next call asks for ids greater than that and begins with the dropped one. A limit of
        // 0 leaves next unset.
        list.players.resize(limit);
        if (!list.players.empty()) list.next = list.players.back().playerId;
    }
    return list;
}

Platform::Result<std::optional<PlayerSummary>> PostgresDashboardSource::ReadSummary(const DashboardKeyIds&,
                                                                                    const std::string& playerId) const {
    // Stays empty when the player has no row or no snapshots, since the query leaves such rows
    // out.
    std::optional<PlayerSummary> summary;
    ORVANE_RETURN_IF_ERROR(
        Query(*pool_).Each(kOnePlayer, {playerId}, [&](const PGresult* r, int row) { summary = SummaryOf(r, row); }));
    return summary;
}

// The player's snapshots in time order (then seq, digest). Each stored record's time is read from
// its fixed fields, and only the records of the page are decoded.
Platform::Result<PlayerSnapshots> PostgresDashboardSource::ReadPlayerPage(const std::string& playerId,
                                                                          std::size_t offset, std::size_t limit) const {
    const Query query(*pool_);
    PlayerSnapshots found;
    ORVANE_RETURN_IF_ERROR(
        query.Each(kPlayerCount, {playerId}, [&](const PGresult* r, int row) { found.total = RowNumber(r, row, 0); }));
    // The rows before the page count too: a page of 50 at offset 100 needs the 150 earliest,
    // because only their order tells which 100 to skip.
    const std::size_t rows = offset + limit;
    if (found.total == 0 || rows == 0) return found;
    EarliestRecords earliest(rows);
    Platform::Status read = Platform::Ok();
    ORVANE_RETURN_IF_ERROR(query.Each(kPlayerUploadTimes, {playerId}, [&](const PGresult* r, int row) {
        // Each goes on through the remaining uploads after a failure; the test keeps the first
        // error and skips the work.
        if (read)
            read = earliest.AddUpload(RowNumber(r, row, 0), RowNumber(r, row, 1) != 0, RowBytes(r, row, 2),
                                      RowBytes(r, row, 3));
    }));
    if (!read) return read.error().Within("reading the player's snapshots failed");
    // Loading reads all kept keys files, so it waits until there is a page to decode.
    ORVANE_ASSIGN_OR_RETURN(const auto decoder, UploadDecoder::Load(query));
    for (const auto& [uploadId, entries] : earliest.ByUpload()) {
        // A plain reference for the lambda to capture; before C++20 a structured binding could not
        // be captured.
        const std::vector<std::size_t>& wanted = entries;
        ORVANE_RETURN_IF_ERROR(
            query.Each(kOneUpload, {playerId, std::to_string(uploadId)}, [&](const PGresult* r, int row) {
                // Each upload is fetched by its own query, and only the wanted entries of it are
                // decoded.
                if (read) read = decoder.Decode(r, row, found.records, wanted);
            }));
        if (!read) return read.error().Within("reading the player's snapshots failed");
    }
    // The records stand grouped by upload at this point and include those before the offset, so
    // they still have to be put in time order and cut to the page.
    KeepPage(found.records, offset, limit);
    return found;
}

Platform::Status PostgresDashboardSource::ReadSnapshots(const DashboardKeyIds& keys, const DashboardFilter& filter,
                                                        const SnapshotVisitor& visit) const {
    const Query query(*pool_);
    // Loaded before the stream starts, so the scan does not need a second connection while it
    // holds the first.
    ORVANE_ASSIGN_OR_RETURN(const auto decoder, UploadDecoder::Load(query));
    bool going = true;
    Platform::Status decoded = Platform::Ok();
    // One player's uploads at a time, its snapshots in (seq, digest) order.
    std::string player;
    std::vector<SnapshotRecord> records;
    // Hands on one complete player. The sort is needed because uploads arrive by upload id, not by
    // seq, and Counted needs all of the player's records in order, since a snapshot's version
    // depends on the session starts around it.
    const auto hand = [&] {
        // Also covers the first row, when no player has been gathered yet, and the calls after the
        // visitor has stopped.
        if (records.empty() || !going) return;
        std::sort(records.begin(), records.end(), InSeqOrder);
        const std::vector<bool> counted = FigureCounter::Counted(keys, filter, records);
        for (std::size_t r = 0; r < records.size() && going; ++r) {
            if (counted[r]) going = visit(player, records[r]);
        }
        records.clear();
    };
    ORVANE_RETURN_IF_ERROR(query.Stream(kAllUploads, [&](const PGresult* r) {
        std::string rowPlayer = RowText(r, 0, 0);
        if (rowPlayer != player) {
            // Has to come before player changes, because hand passes the gathered records on under
            // the name still in player.
            hand();
            player = std::move(rowPlayer);
        }
        decoded = decoder.Decode(r, 0, records);
        // False ends the stream for a decoding error as well as for a visitor that wants no more;
        // Stream reports success in both cases.
        return decoded.ok() && going;
    }));
    // Checked before the last hand, so a player whose uploads were only partly decoded is not
    // passed to the visitor.
    if (!decoded) return decoded.error().Within("reading the snapshots failed");
    // No further row follows the last player to trigger the handing on, so it happens here.
    hand();
    return Platform::Ok();
}

}  // namespace Orvane::Server
