#include "server/read/PostgresDashboardSource.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "orvane/formats/AnalyticsEvents.h"

namespace Orvane::Server {
namespace {

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;
using Event = Services::AnalyticsEvents;

// Connections for pages being read at once; more wait for one.
constexpr std::size_t kConnections = 2;

std::string EventText(Event event) { return std::to_string(Services::ServerEventId(event)); }

// A key id as a bound text parameter; NULL (matching nothing) when the file declares no such key.
std::optional<std::string> KeyText(const std::optional<std::int32_t>& id) {
    return id ? std::optional<std::string>(std::to_string(*id)) : std::nullopt;
}

// Day of a time from the base, rounded down also before it (a device clock set back).
constexpr const char* kPerDay =
    "SELECT floor(time_ms / 86400000.0)::bigint AS day, count(DISTINCT player_id), count(*) "
    "FROM snapshots GROUP BY day";
constexpr const char* kPerEvent = "SELECT event_id, count(*) FROM snapshots GROUP BY event_id";
constexpr const char* kPlayers = "SELECT count(DISTINCT player_id) FROM snapshots";
// The level and ad events grouped by the value and JSON type of their first and second key
// ($1..$5 the events, $6..$12 the key ids, as in the SQLite source).
constexpr const char* kKeyed =
    "WITH k AS (SELECT s.event_id, s.keys::jsonb AS keys, "
    "  CASE s.event_id WHEN $1::int THEN $6::int WHEN $2::int THEN $7::int WHEN $3::int THEN $8::int "
    "    WHEN $4::int THEN $9::int WHEN $5::int THEN $10::int END AS first_id, "
    "  CASE s.event_id WHEN $2::int THEN $11::int WHEN $5::int THEN $12::int END AS second_id "
    "  FROM snapshots AS s WHERE s.event_id IN ($1::int, $2::int, $3::int, $4::int, $5::int)), "
    "v AS (SELECT event_id, "
    "  (SELECT e -> 2 FROM jsonb_array_elements(keys) AS e WHERE (e ->> 0)::int = first_id LIMIT 1) AS first, "
    "  (SELECT e -> 2 FROM jsonb_array_elements(keys) AS e WHERE (e ->> 0)::int = second_id LIMIT 1) AS second "
    "  FROM k) "
    "SELECT event_id, jsonb_typeof(first), first #>> '{}', jsonb_typeof(second), second #>> '{}', count(*) "
    "FROM v GROUP BY 1, 2, 3, 4, 5";
constexpr const char* kPlayerCount = "SELECT count(*) FROM snapshots WHERE player_id = $1";
constexpr const char* kPlayerRows =
    "SELECT seq, version, event_id, platform, time_ms, keys, digest FROM snapshots WHERE player_id = $1 "
    "ORDER BY time_ms, seq, digest LIMIT $2::bigint";

std::int64_t Number(const PGresult* result, int row, int column) {
    return std::strtoll(PQgetvalue(result, row, column), nullptr, 10);
}

std::string Text(const PGresult* result, int row, int column) {
    return PQgetisnull(result, row, column) ? std::string{} : std::string(PQgetvalue(result, row, column));
}

// A whole number in JSON text ("12", not "1.5" nor "1e3").
std::optional<std::int64_t> WholeNumber(const std::string& type, const std::string& text) {
    if (type != "number" || text.empty()) return std::nullopt;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0') return std::nullopt;
    return value;
}

// Runs one query with text parameters (NULL for none) on a connection of the pool.
class Query {
public:
    explicit Query(PostgresConnectionPool& pool) : pool_(pool) {}

    Platform::Result<ResultPtr> Run(const char* sql, const std::vector<std::optional<std::string>>& parameters) const {
        ORVANE_ASSIGN_OR_RETURN(auto lease, pool_.Acquire());
        std::vector<const char*> values;
        for (const auto& parameter : parameters) values.push_back(parameter ? parameter->c_str() : nullptr);
        ResultPtr result(PQexecParams(lease.get(), sql, static_cast<int>(values.size()), nullptr, values.data(),
                                      nullptr, nullptr, 0),
                         PQclear);
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
            const std::string why = PostgresErrorLine(lease.get());
            if (PQstatus(lease.get()) != CONNECTION_OK) lease.Discard();
            return Platform::MakeError("dashboard query: " + why);
        }
        return result;
    }

private:
    PostgresConnectionPool& pool_;
};

}  // namespace

Platform::Result<std::unique_ptr<PostgresDashboardSource>> PostgresDashboardSource::Open(const PostgresUri& uri) {
    // The store's hosts, so the pages are never behind the uploads' answers.
    auto pool = PostgresConnectionPool::Open(uri.ConnectionText(), kConnections, nullptr,
                                             PostgresConnectionPool::Hosts::Writable);
    if (!pool) return Platform::MakeError("dashboard on " + uri.Where() + ": " + pool.error().message);
    return std::unique_ptr<PostgresDashboardSource>(new PostgresDashboardSource(std::move(*pool)));
}

Platform::Result<DashboardFigures> PostgresDashboardSource::ReadFigures(const DashboardKeyIds& keys) const {
    const Query query(*pool_);
    DashboardFigures figures;
    ORVANE_ASSIGN_OR_RETURN(auto perDay, query.Run(kPerDay, {}));
    for (int row = 0; row < PQntuples(perDay.get()); ++row) {
        const std::int64_t snapshots = Number(perDay.get(), row, 2);
        figures.perDay[Number(perDay.get(), row, 0)] = DayFigures{Number(perDay.get(), row, 1), snapshots};
        figures.snapshots += snapshots;
    }
    ORVANE_ASSIGN_OR_RETURN(auto perEvent, query.Run(kPerEvent, {}));
    for (int row = 0; row < PQntuples(perEvent.get()); ++row) {
        figures.perEvent[static_cast<std::int32_t>(Number(perEvent.get(), row, 0))] = Number(perEvent.get(), row, 1);
    }
    ORVANE_ASSIGN_OR_RETURN(auto players, query.Run(kPlayers, {}));
    figures.players = Number(players.get(), 0, 0);

    ORVANE_ASSIGN_OR_RETURN(auto keyed,
                            query.Run(kKeyed, {EventText(Event::Level_Started), EventText(Event::Level_Finished),
                                               EventText(Event::Level_Restarted), EventText(Event::Ad_Watched),
                                               EventText(Event::No_Ad), KeyText(keys.startedLevel),
                                               KeyText(keys.finishedLevel), KeyText(keys.restartedLevel),
                                               KeyText(keys.watchedPlacement), KeyText(keys.refusedPlacement),
                                               KeyText(keys.endState), KeyText(keys.refusedReason)}));
    for (int row = 0; row < PQntuples(keyed.get()); ++row) {
        const PGresult* result = keyed.get();
        KeyedGroup group;
        group.eventId = static_cast<std::int32_t>(Number(result, row, 0));
        group.firstNumber = WholeNumber(Text(result, row, 1), Text(result, row, 2));
        group.firstText = Text(result, row, 2);
        const std::string secondType = Text(result, row, 3);
        group.secondText = Text(result, row, 4);
        if (secondType == "boolean") group.secondTruth = group.secondText == "true";
        if (secondType == "number") group.secondTruth = std::strtod(group.secondText.c_str(), nullptr) != 0;
        if (secondType == "string") group.secondTruth = std::strtoll(group.secondText.c_str(), nullptr, 10) != 0;
        group.count = Number(result, row, 5);
        figures.Count(group);
    }
    return figures;
}

Platform::Result<PlayerSnapshots> PostgresDashboardSource::ReadPlayer(const std::string& playerId,
                                                                      std::size_t limit) const {
    const Query query(*pool_);
    PlayerSnapshots found;
    ORVANE_ASSIGN_OR_RETURN(auto count, query.Run(kPlayerCount, {playerId}));
    found.total = Number(count.get(), 0, 0);
    if (found.total == 0) return found;
    ORVANE_ASSIGN_OR_RETURN(auto rows, query.Run(kPlayerRows, {playerId, std::to_string(limit)}));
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

}  // namespace Orvane::Server
