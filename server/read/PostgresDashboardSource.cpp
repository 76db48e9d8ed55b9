#include "server/read/PostgresDashboardSource.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/read/FigureCounter.h"
#include "server/read/PlayerRows.h"
#include "server/read/ScanParts.h"

namespace Orvane::Server {
namespace {

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;
using Parameters = std::vector<std::optional<std::string>>;

// Connections for pages being read at once; more wait for one.
constexpr std::size_t kConnections = 2;

// Every snapshot player by player, each player's in (seq, digest) order, the keys only of the
// events in $2 unless $1 is 1; $3, when given, one player.
std::string ScanQuery(bool onePlayer) {
    return std::string(
               "SELECT player_id, seq, version, event_id, platform, time_ms, "
               "CASE WHEN $1::int = 1 OR event_id = ANY($2::int[]) THEN keys ELSE '' END, digest "
               "FROM snapshots ") +
           (onePlayer ? "WHERE player_id = $3 " : "") + "ORDER BY player_id, seq, digest";
}

// Ids after $1 that begin with $2 (compared by characters, never as a pattern), at most $3, in
// bytewise order.
constexpr const char* kPlayerIds =
    "SELECT DISTINCT player_id COLLATE \"C\" FROM snapshots "
    "WHERE player_id COLLATE \"C\" > $1 AND substr(player_id, 1, length($2)) = $2 ORDER BY 1 LIMIT $3::bigint";
constexpr const char* kPlayerCount = "SELECT count(*) FROM snapshots WHERE player_id = $1";
constexpr const char* kPlayerRows =
    "SELECT seq, version, event_id, platform, time_ms, keys, digest FROM snapshots WHERE player_id = $1 "
    "ORDER BY time_ms, seq, digest LIMIT $2::bigint OFFSET $3::bigint";

std::int64_t Number(const PGresult* result, int row, int column) {
    return std::strtoll(PQgetvalue(result, row, column), nullptr, 10);
}

std::string Text(const PGresult* result, int row, int column) {
    return PQgetisnull(result, row, column) ? std::string{} : std::string(PQgetvalue(result, row, column));
}

std::string KeyedEventsArray() {
    std::string text = "{";
    for (std::int32_t event : KeyedEventIds()) text += (text.size() > 1 ? "," : "") + std::to_string(event);
    return text + "}";
}

// Runs queries with text parameters (NULL for none) on a connection of the pool.
class Query {
public:
    explicit Query(PostgresConnectionPool& pool) : pool_(pool) {}

    // A connection that broke (the pooled connections all break when the database restarts) is
    // replaced and the query tried once more on the new one.
    Platform::Result<ResultPtr> Run(const char* sql, const Parameters& parameters) const {
        const std::vector<const char*> values = Values(parameters);
        for (int attempt = 0;; ++attempt) {
            auto lease = pool_.Acquire();
            if (!lease) return Platform::UnavailableError("dashboard query: " + lease.error().message);
            ResultPtr result(PQexecParams(lease->get(), sql, static_cast<int>(values.size()), nullptr, values.data(),
                                          nullptr, nullptr, 0),
                             PQclear);
            if (PQresultStatus(result.get()) == PGRES_TUPLES_OK) return result;
            const Platform::Error error = Failed(*lease, result.get());
            if (error.kind != Platform::ErrorKind::Unavailable || attempt > 0) return error;
        }
    }

    // Hands the rows to `onRow` one at a time as they arrive; `onRow` returns false to stop, which
    // closes the connection rather than read the rest.
    Platform::Status Stream(const char* sql, const Parameters& parameters,
                            const std::function<bool(const PGresult*)>& onRow) const {
        auto acquired = pool_.Acquire();
        if (!acquired) return Platform::UnavailableError("dashboard query: " + acquired.error().message);
        PostgresConnectionPool::Lease& lease = *acquired;
        const std::vector<const char*> values = Values(parameters);
        if (!PQsendQueryParams(lease.get(), sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                               nullptr, 0) ||
            !PQsetSingleRowMode(lease.get())) {
            return Failed(lease, nullptr);
        }
        bool going = true;
        Platform::Status status = Platform::Ok();
        while (PGresult* raw = PQgetResult(lease.get())) {
            const ResultPtr result(raw, PQclear);
            const ExecStatusType kind = PQresultStatus(raw);
            if (kind == PGRES_SINGLE_TUPLE) {
                going = onRow(raw);
                if (!going) break;
            } else if (kind != PGRES_TUPLES_OK && status) {
                status = QueryError(lease, raw);
            }
        }
        if (!going || !status) lease.Discard();
        return status;
    }

private:
    static std::vector<const char*> Values(const Parameters& parameters) {
        std::vector<const char*> values;
        for (const auto& parameter : parameters) values.push_back(parameter ? parameter->c_str() : nullptr);
        return values;
    }

    // A connection lost, or a server shutting down or recovering, is the database gone
    // (Unavailable), not a query it refused.
    static Platform::Error QueryError(const PostgresConnectionPool::Lease& lease, const PGresult* result) {
        const std::string why = "dashboard query: " + PostgresErrorLine(lease.get());
        const char* sqlState = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        if (PQstatus(lease.get()) != CONNECTION_OK || IsConnectionError(sqlState))
            return Platform::UnavailableError(why);
        return Platform::MakeError(why);
    }

    // The error, the connection closed when it is of no more use.
    static Platform::Error Failed(PostgresConnectionPool::Lease& lease, const PGresult* result) {
        Platform::Error error = QueryError(lease, result);
        if (error.kind == Platform::ErrorKind::Unavailable) lease.Discard();
        return error;
    }

    PostgresConnectionPool& pool_;
};

SnapshotRecord RecordOf(const PGresult* result, int first) {
    return SnapshotRecord{Number(result, 0, first),
                          static_cast<std::int32_t>(Number(result, 0, first + 1)),
                          static_cast<std::int32_t>(Number(result, 0, first + 2)),
                          static_cast<std::int32_t>(Number(result, 0, first + 3)),
                          Number(result, 0, first + 4),
                          Text(result, 0, first + 5),
                          Text(result, 0, first + 6)};
}

// Streams the snapshots player by player to `take`, which returns false to stop.
Platform::Status Scan(const Query& query, bool allKeys, const std::string* playerId,
                      const std::function<bool(const std::string&, const std::vector<SnapshotRecord>&)>& take) {
    Parameters parameters{allKeys ? "1" : "0", KeyedEventsArray()};
    if (playerId) parameters.emplace_back(*playerId);
    bool going = true;
    PlayerRows rows([&](const std::string& id, const std::vector<SnapshotRecord>& records) {
        if (going) going = take(id, records);
    });
    ORVANE_RETURN_IF_ERROR(query.Stream(ScanQuery(playerId != nullptr).c_str(), parameters, [&](const PGresult* row) {
        rows.Add(Text(row, 0, 0), RecordOf(row, 1));
        return going;
    }));
    if (going) rows.Finish();
    return Platform::Ok();
}

}  // namespace

Platform::Result<std::unique_ptr<PostgresDashboardSource>> PostgresDashboardSource::Open(const PostgresUri& uri) {
    // The store's hosts, so the pages are never behind the uploads' answers.
    auto pool = PostgresConnectionPool::Open(uri.ConnectionText(), kConnections, nullptr,
                                             PostgresConnectionPool::Hosts::Writable);
    if (!pool) return pool.error().Within("dashboard on " + uri.Where());
    return std::unique_ptr<PostgresDashboardSource>(new PostgresDashboardSource(std::move(*pool)));
}

Platform::Result<DashboardFigures> PostgresDashboardSource::ReadFigures(const DashboardKeyIds& keys,
                                                                        const DashboardFilter& filter) const {
    FigureCounter counter(keys, filter);
    ORVANE_RETURN_IF_ERROR(
        Scan(Query(*pool_), false, nullptr, [&](const std::string&, const std::vector<SnapshotRecord>& records) {
            counter.AddPlayer(records);
            return true;
        }));
    return counter.Take();
}

Platform::Result<PlayerList> PostgresDashboardSource::ReadPlayers(const DashboardKeyIds& keys,
                                                                  const std::string& prefix, const std::string& after,
                                                                  std::size_t limit) const {
    const Query query(*pool_);
    ORVANE_ASSIGN_OR_RETURN(auto found, query.Run(kPlayerIds, {after, prefix, std::to_string(limit + 1)}));
    std::vector<std::string> ids;
    for (int row = 0; row < PQntuples(found.get()); ++row) ids.push_back(Text(found.get(), row, 0));
    bool more = false;
    PlayerList list;
    for (const std::string& id : MergeIds({ids}, limit, more)) {
        ORVANE_ASSIGN_OR_RETURN(auto summary, ReadSummary(keys, id));
        if (summary) list.players.push_back(std::move(*summary));
    }
    if (more && !list.players.empty()) list.next = list.players.back().playerId;
    return list;
}

Platform::Result<std::optional<PlayerSummary>> PostgresDashboardSource::ReadSummary(const DashboardKeyIds& keys,
                                                                                    const std::string& playerId) const {
    std::optional<PlayerSummary> summary;
    ORVANE_RETURN_IF_ERROR(
        Scan(Query(*pool_), false, &playerId, [&](const std::string&, const std::vector<SnapshotRecord>& records) {
            summary = FigureCounter::Summarize(keys, playerId, records);
            return true;
        }));
    return summary;
}

Platform::Result<PlayerSnapshots> PostgresDashboardSource::ReadPlayerPage(const std::string& playerId,
                                                                          std::size_t offset, std::size_t limit) const {
    const Query query(*pool_);
    PlayerSnapshots found;
    ORVANE_ASSIGN_OR_RETURN(auto count, query.Run(kPlayerCount, {playerId}));
    found.total = Number(count.get(), 0, 0);
    if (found.total == 0) return found;
    ORVANE_ASSIGN_OR_RETURN(auto rows,
                            query.Run(kPlayerRows, {playerId, std::to_string(limit), std::to_string(offset)}));
    for (int row = 0; row < PQntuples(rows.get()); ++row) {
        const PGresult* result = rows.get();
        found.records.push_back(SnapshotRecord{Number(result, row, 0),
                                               static_cast<std::int32_t>(Number(result, row, 1)),
                                               static_cast<std::int32_t>(Number(result, row, 2)),
                                               static_cast<std::int32_t>(Number(result, row, 3)),
                                               Number(result, row, 4), Text(result, row, 5), Text(result, row, 6)});
    }
    return found;
}

Platform::Status PostgresDashboardSource::ReadSnapshots(const DashboardKeyIds& keys, const DashboardFilter& filter,
                                                        const SnapshotVisitor& visit) const {
    return Scan(Query(*pool_), true, nullptr,
                [&](const std::string& playerId, const std::vector<SnapshotRecord>& records) {
                    const std::vector<bool> counted = FigureCounter::Counted(keys, filter, records);
                    for (std::size_t r = 0; r < records.size(); ++r) {
                        if (counted[r] && !visit(playerId, records[r])) return false;
                    }
                    return true;
                });
}

}  // namespace Orvane::Server
