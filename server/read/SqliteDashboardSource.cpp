#include "server/read/SqliteDashboardSource.h"

#include <algorithm>
#include <functional>
#include <thread>

#include <map>

#include "server/read/ReadOnlyDatabase.h"
#include "server/store/KeptKeysFile.h"
#include "server/store/UploadRowFormat.h"
#include "server/store/sqlite/SnapshotSchema.h"

namespace Orvane::Server {
namespace {

constexpr const char* kPerDaySnapshots = "SELECT day, SUM(snapshots) FROM day_events GROUP BY day";
constexpr const char* kPerDayPlayers = "SELECT day, active FROM day_players WHERE dim = 0";
constexpr const char* kPerEvent = "SELECT event_id, SUM(snapshots) FROM day_events GROUP BY event_id";
constexpr const char* kPlayers = "SELECT COUNT(*) FROM players WHERE snapshots > 0";
constexpr const char* kFunnel =
    "SELECT has_level, level, SUM(started), SUM(won), SUM(lost), SUM(restarted) FROM day_levels "
    "GROUP BY has_level, level";
constexpr const char* kPlacements =
    "SELECT placement, reason, SUM(watched), SUM(refused) FROM day_ads GROUP BY placement, reason";

constexpr const char* kPlayerCount = "SELECT snapshots FROM players WHERE player_id = ?1";
constexpr const char* kPlayerUploads =
    "SELECT u.keys_file, k.bytes, u.record_keys, u.records FROM uploads AS u "
    "LEFT JOIN keys_files AS k ON k.keys_file = u.keys_file WHERE u.player_id = ?1 ORDER BY u.upload_id";

// The figures are read from the tables the store keeps them in, never counted from the uploads.
Platform::Result<DashboardFigures> ReadFile(const std::filesystem::path& file) {
    ORVANE_ASSIGN_OR_RETURN(auto db, ReadOnlyDatabase::Open(file));
    DashboardFigures figures;
    ORVANE_RETURN_IF_ERROR(db.Query(kPerDaySnapshots, {}, [&](const SqlRow& row) {
        figures.perDay[row.Int(0)].snapshots = row.Int(1);
        figures.snapshots += row.Int(1);
    }));
    ORVANE_RETURN_IF_ERROR(
        db.Query(kPerDayPlayers, {}, [&](const SqlRow& row) { figures.perDay[row.Int(0)].players = row.Int(1); }));
    ORVANE_RETURN_IF_ERROR(db.Query(kPerEvent, {}, [&](const SqlRow& row) {
        figures.perEvent[static_cast<std::int32_t>(row.Int(0))] = row.Int(1);
    }));
    ORVANE_RETURN_IF_ERROR(db.Query(kPlayers, {}, [&](const SqlRow& row) { figures.players = row.Int(0); }));
    ORVANE_RETURN_IF_ERROR(db.Query(kFunnel, {}, [&](const SqlRow& row) {
        const std::optional<std::int64_t> level = row.Int(0) != 0 ? std::optional(row.Int(1)) : std::nullopt;
        LevelFigures& mine = figures.funnel[level];
        mine.started += row.Int(2);
        mine.won += row.Int(3);
        mine.lost += row.Int(4);
        mine.restarted += row.Int(5);
    }));
    ORVANE_RETURN_IF_ERROR(db.Query(kPlacements, {}, [&](const SqlRow& row) {
        PlacementFigures& mine = figures.placements[row.Text(0)];
        mine.watched += row.Int(2);
        if (row.Int(3) > 0) mine.refusedByReason[row.Text(1)] += row.Int(3);
    }));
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
    // Each stored upload decoded with the keys file it was stored under.
    std::map<std::int64_t, std::shared_ptr<const KeptKeysFile>> keysFiles;
    Platform::Status decoded = Platform::Ok();
    ORVANE_RETURN_IF_ERROR(db.Query(kPlayerUploads, {playerId}, [&](const SqlRow& row) {
        if (!decoded) return;
        std::shared_ptr<const KeptKeysFile> keysFile;
        if (!row.IsNull(0)) {
            auto& known = keysFiles[row.Int(0)];
            if (!known) {
                const auto bytes = row.Blob(1);
                auto parsed = KeptKeysFile::FromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
                if (!parsed) {
                    decoded = parsed.error();
                    return;
                }
                known = std::move(*parsed);
            }
            keysFile = known;
        }
        auto entries = UploadRowFormat::ReadEntries(row.Blob(2));
        if (!entries) {
            decoded = entries.error();
            return;
        }
        auto records = UploadRowFormat::Decode(keysFile.get(), *entries, row.Blob(3));
        if (!records) {
            decoded = records.error();
            return;
        }
        for (auto& record : *records) found.records.push_back(std::move(record));
    }));
    if (!decoded) return Platform::MakeError("reading the player's snapshots failed: " + decoded.error().message);
    std::stable_sort(found.records.begin(), found.records.end(), [](const SnapshotRecord& a, const SnapshotRecord& b) {
        return a.timeMs != b.timeMs ? a.timeMs < b.timeMs : a.seq < b.seq;
    });
    if (found.records.size() > limit) found.records.resize(limit);
    return found;
}

}  // namespace

Platform::Result<DashboardFigures> SqliteDashboardSource::ReadFigures(const DashboardKeyIds&) const {
    ORVANE_ASSIGN_OR_RETURN(auto parts,
                            ReadEveryFile<DashboardFigures>(folder_, [&](const std::filesystem::path& file) {
                                return ReadFile(file);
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
