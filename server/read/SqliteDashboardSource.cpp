#include "server/read/SqliteDashboardSource.h"

#include <algorithm>
#include <functional>
#include <thread>

#include "orvane/formats/AnalyticsEvents.h"
#include "server/read/ReadOnlyDatabase.h"
#include "server/store/sqlite/SnapshotSchema.h"

namespace Orvane::Server {
namespace {

using Event = Services::AnalyticsEvents;
const std::int64_t kEventLevelStarted = Services::ServerEventId(Event::Level_Started);
const std::int64_t kEventLevelFinished = Services::ServerEventId(Event::Level_Finished);
const std::int64_t kEventAdWatched = Services::ServerEventId(Event::Ad_Watched);
const std::int64_t kEventNoAd = Services::ServerEventId(Event::No_Ad);
const std::int64_t kEventLevelRestarted = Services::ServerEventId(Event::Level_Restarted);

// Days from the time base, rounded down also before it (a device clock set back).
constexpr const char* kPerDay =
    "SELECT (time_ms - ((time_ms % 86400000) + 86400000) % 86400000) / 86400000 AS day, "
    "COUNT(DISTINCT player_id), COUNT(*) FROM snapshots GROUP BY day";
constexpr const char* kPerEvent = "SELECT event_id, COUNT(*) FROM snapshots GROUP BY event_id";
constexpr const char* kPlayers = "SELECT COUNT(DISTINCT player_id) FROM snapshots";

// The value of one key of a row's stored keys ([[id, type, value], ...]); NULL when absent.
std::string KeyValueOf(const std::string& idExpression) {
    return "(SELECT k.value ->> 2 FROM json_each(s.keys) AS k WHERE k.value ->> 0 = " + idExpression + " LIMIT 1)";
}

// One pass over the level and ad events: the event, its first key (level or placement) and its
// second (end state or refusal reason), counted. ?1..?5 are the events, ?6..?12 the key ids.
const std::string& KeyedQuery() {
    static const std::string sql =
        "SELECT s.event_id, " +
        KeyValueOf(
            "CASE s.event_id WHEN ?1 THEN ?6 WHEN ?2 THEN ?7 WHEN ?3 THEN ?8 WHEN ?4 THEN ?9 WHEN ?5 THEN ?10 END") +
        " AS first, " + KeyValueOf("CASE s.event_id WHEN ?2 THEN ?11 WHEN ?5 THEN ?12 END") +
        " AS second, COUNT(*) FROM snapshots AS s WHERE s.event_id IN (?1, ?2, ?3, ?4, ?5) GROUP BY 1, 2, 3";
    return sql;
}

constexpr const char* kPlayerCount = "SELECT COUNT(*) FROM snapshots WHERE player_id = ?1";
constexpr const char* kPlayerRows =
    "SELECT seq, version, event_id, platform, time_ms, keys FROM snapshots WHERE player_id = ?1 "
    "ORDER BY time_ms, seq LIMIT ?2";

std::optional<std::int64_t> WholeNumber(const SqlRow& row, int column) {
    return row.IsInteger(column) ? std::optional<std::int64_t>(row.Int(column)) : std::nullopt;
}

KeyedGroup GroupOf(const SqlRow& row) {
    KeyedGroup group;
    group.eventId = static_cast<std::int32_t>(row.Int(0));
    group.firstNumber = WholeNumber(row, 1);
    group.firstText = row.Text(1);
    if (!row.IsNull(2)) group.secondTruth = row.Int(2) != 0;
    group.secondText = row.Text(2);
    group.count = row.Int(3);
    return group;
}

Platform::Result<DashboardFigures> ReadFile(const std::filesystem::path& file, const DashboardKeyIds& keys) {
    ORVANE_ASSIGN_OR_RETURN(auto db, ReadOnlyDatabase::Open(file));
    DashboardFigures figures;
    ORVANE_RETURN_IF_ERROR(db.Query(kPerDay, {}, [&](const SqlRow& row) {
        figures.perDay[row.Int(0)] = DayFigures{row.Int(1), row.Int(2)};
        figures.snapshots += row.Int(2);
    }));
    ORVANE_RETURN_IF_ERROR(db.Query(kPerEvent, {}, [&](const SqlRow& row) {
        figures.perEvent[static_cast<std::int32_t>(row.Int(0))] = row.Int(1);
    }));
    ORVANE_RETURN_IF_ERROR(db.Query(kPlayers, {}, [&](const SqlRow& row) { figures.players = row.Int(0); }));
    const std::vector<SqlValue> parameters{kEventLevelStarted,
                                           kEventLevelFinished,
                                           kEventLevelRestarted,
                                           kEventAdWatched,
                                           kEventNoAd,
                                           KeyParameter(keys.startedLevel),
                                           KeyParameter(keys.finishedLevel),
                                           KeyParameter(keys.restartedLevel),
                                           KeyParameter(keys.watchedPlacement),
                                           KeyParameter(keys.refusedPlacement),
                                           KeyParameter(keys.endState),
                                           KeyParameter(keys.refusedReason)};
    ORVANE_RETURN_IF_ERROR(
        db.Query(KeyedQuery().c_str(), parameters, [&](const SqlRow& row) { figures.Count(GroupOf(row)); }));
    return figures;
}

// Runs `read` on every file of the split at once; the first error, or every result in file order.
template <typename T>
Platform::Result<std::vector<T>> ReadEveryFile(
    const std::filesystem::path& folder, const std::function<Platform::Result<T>(const std::filesystem::path&)>& read) {
    std::vector<std::optional<Platform::Result<T>>> results(kSnapshotShardCount);
    std::vector<std::thread> readers;
    for (int i = 0; i < kSnapshotShardCount; ++i) {
        readers.emplace_back([&, i] { results[i].emplace(read(folder / SnapshotShardFileName(i))); });
    }
    for (auto& reader : readers) reader.join();
    std::vector<T> values;
    for (auto& result : results) {
        if (!*result) return result->error();
        values.push_back(std::move(result->value()));
    }
    return values;
}

Platform::Result<PlayerSnapshots> ReadPlayerFile(const std::filesystem::path& file, const std::string& playerId,
                                                 std::size_t limit) {
    ORVANE_ASSIGN_OR_RETURN(auto db, ReadOnlyDatabase::Open(file));
    PlayerSnapshots found;
    ORVANE_RETURN_IF_ERROR(db.Query(kPlayerCount, {playerId}, [&](const SqlRow& row) { found.total = row.Int(0); }));
    if (found.total == 0) return found;
    ORVANE_RETURN_IF_ERROR(db.Query(kPlayerRows, {playerId, static_cast<std::int64_t>(limit)}, [&](const SqlRow& row) {
        found.records.push_back(SnapshotRecord{row.Int(0), static_cast<std::int32_t>(row.Int(1)),
                                               static_cast<std::int32_t>(row.Int(2)),
                                               static_cast<std::int32_t>(row.Int(3)), row.Int(4), row.Text(5)});
    }));
    return found;
}

}  // namespace

Platform::Result<DashboardFigures> SqliteDashboardSource::ReadFigures(const DashboardKeyIds& keys) const {
    ORVANE_ASSIGN_OR_RETURN(auto parts,
                            ReadEveryFile<DashboardFigures>(folder_, [&](const std::filesystem::path& file) {
                                return ReadFile(file, keys);
                            }));
    DashboardFigures figures;
    for (const auto& part : parts) figures.Add(part);
    return figures;
}

Platform::Result<PlayerSnapshots> SqliteDashboardSource::ReadPlayer(const std::string& playerId,
                                                                    std::size_t limit) const {
    // The store keeps a player in one file, but which one is the store's business: ask each.
    ORVANE_ASSIGN_OR_RETURN(auto parts, ReadEveryFile<PlayerSnapshots>(folder_, [&](const std::filesystem::path& file) {
                                return ReadPlayerFile(file, playerId, limit);
                            }));
    PlayerSnapshots player;
    for (auto& part : parts) {
        player.total += part.total;
        for (auto& record : part.records) player.records.push_back(std::move(record));
    }
    std::stable_sort(player.records.begin(), player.records.end(),
                     [](const SnapshotRecord& a, const SnapshotRecord& b) {
                         return a.timeMs != b.timeMs ? a.timeMs < b.timeMs : a.seq < b.seq;
                     });
    if (player.records.size() > limit) player.records.resize(limit);
    return player;
}

}  // namespace Orvane::Server
