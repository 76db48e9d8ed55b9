#include "server/read/SqliteDashboardSource.h"

#include <algorithm>
#include <functional>
#include <thread>

#include "server/read/FigureCounter.h"
#include "server/read/PlayerRows.h"
#include "server/read/ReadOnlyDatabase.h"
#include "server/read/ScanParts.h"
#include "server/store/sqlite/SnapshotSchema.h"

namespace Orvane::Server {
namespace {

// Every snapshot player by player, each player's in (seq, digest) order, the keys only of the
// events a figure reads unless ?1 is 1; ?2..?8 are those events; ?9, when given, one player.
std::string ScanQuery(bool onePlayer) {
    return std::string(
               "SELECT player_id, seq, version, event_id, platform, time_ms, "
               "CASE WHEN ?1 = 1 OR event_id IN (?2, ?3, ?4, ?5, ?6, ?7, ?8) THEN keys ELSE '' END, digest "
               "FROM snapshots ") +
           (onePlayer ? "WHERE player_id = ?9 " : "") + "ORDER BY player_id, seq, digest";
}

// Ids after ?1 that begin with ?2 (compared by characters, never as a pattern), at most ?3.
constexpr const char* kPlayerIds =
    "SELECT DISTINCT player_id FROM snapshots WHERE player_id > ?1 AND substr(player_id, 1, length(?2)) = ?2 "
    "ORDER BY player_id LIMIT ?3";
constexpr const char* kPlayerCount = "SELECT COUNT(*) FROM snapshots WHERE player_id = ?1";
constexpr const char* kPlayerRows =
    "SELECT seq, version, event_id, platform, time_ms, keys, digest FROM snapshots WHERE player_id = ?1 "
    "ORDER BY time_ms, seq, digest LIMIT ?2";

// Streams one file's snapshots player by player to `take`.
Platform::Status ScanFile(const std::filesystem::path& file, bool allKeys, const std::string* playerId,
                          const PlayerRows::Take& take) {
    ORVANE_ASSIGN_OR_RETURN(auto db, ReadOnlyDatabase::Open(file));
    std::vector<SqlValue> parameters{std::int64_t{allKeys ? 1 : 0}};
    for (std::int32_t event : KeyedEventIds()) parameters.emplace_back(std::int64_t{event});
    if (playerId) parameters.emplace_back(*playerId);
    PlayerRows rows(take);
    ORVANE_RETURN_IF_ERROR(db.Query(ScanQuery(playerId != nullptr).c_str(), parameters, [&](const SqlRow& row) {
        rows.Add(row.Text(0),
                 SnapshotRecord{row.Int(1), static_cast<std::int32_t>(row.Int(2)),
                                static_cast<std::int32_t>(row.Int(3)), static_cast<std::int32_t>(row.Int(4)),
                                row.Int(5), row.Text(6), row.Text(7)});
    }));
    rows.Finish();
    return Platform::Ok();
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
                                                 std::size_t rows) {
    ORVANE_ASSIGN_OR_RETURN(auto db, ReadOnlyDatabase::Open(file));
    PlayerSnapshots found;
    ORVANE_RETURN_IF_ERROR(db.Query(kPlayerCount, {playerId}, [&](const SqlRow& row) { found.total = row.Int(0); }));
    if (found.total == 0) return found;
    ORVANE_RETURN_IF_ERROR(db.Query(kPlayerRows, {playerId, static_cast<std::int64_t>(rows)}, [&](const SqlRow& row) {
        found.records.push_back(
            SnapshotRecord{row.Int(0), static_cast<std::int32_t>(row.Int(1)), static_cast<std::int32_t>(row.Int(2)),
                           static_cast<std::int32_t>(row.Int(3)), row.Int(4), row.Text(5), row.Text(6)});
    }));
    return found;
}

std::int64_t Bounded(std::size_t count) {
    return static_cast<std::int64_t>(std::min<std::size_t>(count, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

Platform::Result<DashboardFigures> SqliteDashboardSource::ReadFigures(const DashboardKeyIds& keys,
                                                                      const DashboardFilter& filter) const {
    ORVANE_ASSIGN_OR_RETURN(auto parts,
                            ReadEveryFile<DashboardFigures>(
                                folder_, [&](const std::filesystem::path& file) -> Platform::Result<DashboardFigures> {
                                    FigureCounter counter(keys, filter);
                                    ORVANE_RETURN_IF_ERROR(
                                        ScanFile(file, false, nullptr,
                                                 [&](const std::string&, const std::vector<SnapshotRecord>& records) {
                                                     counter.AddPlayer(records);
                                                 }));
                                    return counter.Take();
                                }));
    DashboardFigures figures;
    for (const auto& part : parts) figures.Add(part);
    return figures;
}

Platform::Result<PlayerList> SqliteDashboardSource::ReadPlayers(const DashboardKeyIds& keys, const std::string& prefix,
                                                                const std::string& after, std::size_t limit) const {
    ORVANE_ASSIGN_OR_RETURN(
        auto parts, ReadEveryFile<std::vector<std::string>>(
                        folder_, [&](const std::filesystem::path& file) -> Platform::Result<std::vector<std::string>> {
                            ORVANE_ASSIGN_OR_RETURN(auto db, ReadOnlyDatabase::Open(file));
                            std::vector<std::string> ids;
                            ORVANE_RETURN_IF_ERROR(db.Query(kPlayerIds, {after, prefix, Bounded(limit) + 1},
                                                            [&](const SqlRow& row) { ids.push_back(row.Text(0)); }));
                            return ids;
                        }));
    PlayerList list;
    bool more = false;
    for (const std::string& id : MergeIds(parts, limit, more)) {
        ORVANE_ASSIGN_OR_RETURN(auto summary, ReadSummary(keys, id));
        if (summary) list.players.push_back(std::move(*summary));
    }
    if (more && !list.players.empty()) list.next = list.players.back().playerId;
    return list;
}

Platform::Result<std::optional<PlayerSummary>> SqliteDashboardSource::ReadSummary(const DashboardKeyIds& keys,
                                                                                  const std::string& playerId) const {
    ORVANE_ASSIGN_OR_RETURN(
        auto parts,
        ReadEveryFile<std::vector<SnapshotRecord>>(
            folder_, [&](const std::filesystem::path& file) -> Platform::Result<std::vector<SnapshotRecord>> {
                std::vector<SnapshotRecord> found;
                ORVANE_RETURN_IF_ERROR(
                    ScanFile(file, false, &playerId,
                             [&](const std::string&, const std::vector<SnapshotRecord>& records) { found = records; }));
                return found;
            }));
    for (const auto& records : parts) {
        if (!records.empty()) return std::optional<PlayerSummary>(FigureCounter::Summarize(keys, playerId, records));
    }
    return std::optional<PlayerSummary>{};
}

Platform::Result<PlayerSnapshots> SqliteDashboardSource::ReadPlayerPage(const std::string& playerId, std::size_t offset,
                                                                        std::size_t limit) const {
    // The store keeps a player in one file, but which one is the store's business: ask each.
    ORVANE_ASSIGN_OR_RETURN(auto parts, ReadEveryFile<PlayerSnapshots>(folder_, [&](const std::filesystem::path& file) {
                                return ReadPlayerFile(file, playerId, offset + limit);
                            }));
    PlayerSnapshots player;
    for (auto& part : parts) {
        player.total += part.total;
        for (auto& record : part.records) player.records.push_back(std::move(record));
    }
    KeepPage(player.records, offset, limit);
    return player;
}

Platform::Status SqliteDashboardSource::ReadSnapshots(const DashboardKeyIds& keys, const DashboardFilter& filter,
                                                      const SnapshotVisitor& visit) const {
    bool going = true;
    for (int i = 0; i < kSnapshotShardCount && going; ++i) {
        ORVANE_RETURN_IF_ERROR(ScanFile(folder_ / SnapshotShardFileName(i), true, nullptr,
                                        [&](const std::string& playerId, const std::vector<SnapshotRecord>& records) {
                                            if (!going) return;
                                            const std::vector<bool> counted =
                                                FigureCounter::Counted(keys, filter, records);
                                            for (std::size_t r = 0; r < records.size() && going; ++r) {
                                                if (counted[r]) going = visit(playerId, records[r]);
                                            }
                                        }));
    }
    return Platform::Ok();
}

}  // namespace Orvane::Server
