/*
 * Answers the dashboard's questions from a folder of SQLite files over which the store splits its
 * players. Figures, player lists, summaries and player pages read the files at once through
 * ReadEveryFile, one thread and one read-only connection each, and merge the parts; an error in
 * one file fails the whole answer. ReadSnapshots instead walks the files one after another on the
 * calling thread, so its visitor sees one snapshot at a time and can stop the walk. Figures come
 * from tables of kept sums, while single snapshots are decoded from the upload rows by
 * UploadDecoder.
 */
#include "server/read/SqliteDashboardSource.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <thread>
#include <tuple>

#include "orvane/platform/sqlite/SqliteDatabase.h"
#include "server/read/EarliestRecords.h"
#include "server/read/FigureCounter.h"
#include "server/read/ScanParts.h"
#include "server/store/KeptKeysFile.h"
#include "server/store/UploadRowFormat.h"
#include "server/store/sqlite/SnapshotSchema.h"

namespace Orvane::Server {
namespace {

using Platform::SqliteDatabase;
using Platform::SqlRow;
using Platform::SqlValue;

// One of the store's files, on a read-only connection of its own (never the store's writer).
Platform::Result<SqliteDatabase> OpenStoreFile(const std::filesystem::path& file) {
    // With an error code the check does not throw: a missing file and one that cannot be examined
    // both end in the error below.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return Platform::MakeError("the store has no file " + file.filename().string());
    }
    return SqliteDatabase::Open(file, SqliteDatabase::Access::ReadOnly);
}

// ?1 and ?2 are the first and last day, ?3 and ?4 the version and OS ('' for any): the filter's
// days, and the version and OS rows it matches.
const std::string kDays = " day BETWEEN ?1 AND ?2 ";
// An empty parameter switches its condition off, so version "1.2" with an empty OS matches that
// version's rows for every OS.
const std::string kDims = " dim IN (SELECT dim FROM dims WHERE (?3 = '' OR version = ?3) AND (?4 = '' OR os = ?4)) ";

// A day has a row per event and dim; the sum folds the matching dims into one row per day and
// event.
const std::string kDayEvents = std::string("SELECT day, event_id, SUM(snapshots) FROM day_events WHERE") + kDays +
                               std::string("AND") + kDims + std::string("GROUP BY day, event_id");
// Takes only ?1 and ?2, so it is bound to the two days and not to the full filter. Rows with dim 0
// are the ones read when neither version nor OS is asked for.
const std::string kDayPlayersAnyVersion = std::string("SELECT day, active FROM day_players WHERE dim = 0 AND") + kDays;
// Counts distinct players because one with two matching dims on a day has a row for each and must
// count once. Rows with dim 0 are left out, as they belong to the count without a version.
const std::string kDayPlayersOfVersion =
    std::string("SELECT day, COUNT(DISTINCT player_no) FROM player_days WHERE dim <> 0 AND") + kDays +
    std::string("AND") + kDims + std::string("GROUP BY day");
const std::string kPlayersInStore = "SELECT COUNT(*) FROM players WHERE snapshots > 0";
// Distinct over the whole range: a player active on three of its days counts once, so this is not
// the sum of the daily counts.
const std::string kPlayersAnyVersion =
    std::string("SELECT COUNT(DISTINCT player_no) FROM player_days WHERE dim = 0 AND") + kDays;
const std::string kPlayersOfVersion =
    std::string("SELECT COUNT(DISTINCT player_no) FROM player_days WHERE dim <> 0 AND") + kDays + std::string("AND") +
    kDims;
const std::string kDaySessions = std::string("SELECT day, SUM(sessions), SUM(seconds) FROM day_sessions WHERE") +
                                 kDays + std::string("AND") + kDims + std::string("GROUP BY day");
// Gives a histogram: for each session length in seconds, how many sessions of that length ended on
// the filter's days.
const std::string kLengths = std::string("SELECT seconds, SUM(ends) FROM day_lengths WHERE") + kDays +
                             std::string("AND") + kDims + std::string("GROUP BY seconds");
// The players whose first snapshot the filter counts, by its day, and how many of them have a
// snapshot 1, 7, 14 and 30 days later (whatever its version), as the store keeps them.
const std::string kCohorts =
    std::string("SELECT day, SUM(installs), SUM(d1), SUM(d7), SUM(d14), SUM(d30) FROM cohorts WHERE") + kDays +
    std::string("AND") + kDims + std::string("GROUP BY day");
// The level must stay right behind has_level, since LevelOf reads it from the next column.
const std::string kLevels =
    std::string("SELECT has_level, level, SUM(started), SUM(won), SUM(lost), SUM(restarted) FROM day_levels WHERE") +
    kDays + std::string("AND") + kDims + std::string("GROUP BY has_level, level");
// The players who started or won each level on the filter's days; a player is counted once per
// level however many days it played it.
const std::string kLevelPlayers =
    std::string("SELECT has_level, level, outcome, player_no FROM player_levels WHERE outcome IN (0, 1) AND") + kDays +
    std::string("AND") + kDims;
// The same over the whole store, as the store keeps it.
constexpr const char* kLevelPlayersEver = "SELECT has_level, level, outcome, players FROM level_players";
const std::string kAds = std::string("SELECT placement, reason, SUM(watched), SUM(refused) FROM day_ads WHERE") +
                         kDays + std::string("AND") + kDims + std::string("GROUP BY placement, reason");
// Over an empty table this still gives one row, with both values NULL; ReadFile checks for that.
constexpr const char* kSpanDays = "SELECT MIN(day), MAX(day) FROM day_events";
constexpr const char* kSpanVersions =
    "SELECT DISTINCT d.version, d.os FROM day_events AS e JOIN dims AS d ON d.dim = e.dim WHERE e.event_id = 69";

// SummaryOf reads these columns by position, so a change in their order or number must be made
// there too.
constexpr const char* kSummaryColumns =
    "SELECT p.player_id, p.first_time_ms, p.last_time_ms, p.snapshots, p.sessions, p.furthest_level, p.ads_watched, "
    "p.ads_refused, d.version, d.os FROM players AS p JOIN dims AS d ON d.dim = p.dim WHERE p.snapshots > 0 ";
// Ids after ?1 that begin with ?2 (compared by characters, never as a pattern), at most ?3.
const std::string kPlayerList = std::string(kSummaryColumns) +
                                "AND p.player_id > ?1 AND substr(p.player_id, 1, length(?2)) = ?2 "
                                "ORDER BY p.player_id LIMIT ?3";
const std::string kOnePlayer = std::string(kSummaryColumns) + "AND p.player_id = ?1";
constexpr const char* kPlayerCount = "SELECT snapshots FROM players WHERE player_id = ?1";
constexpr const char* kPlayerUploadTimes =
    "SELECT upload_id, keys_file IS NOT NULL, record_keys, records FROM uploads WHERE player_id = ?1";
// The LEFT JOIN keeps uploads that have no keys file, with NULL for its id and bytes. This query
// and the next select the same five columns in the same order, which UploadDecoder reads by
// position.
constexpr const char* kOneUpload =
    "SELECT u.player_id, u.keys_file, k.bytes, u.record_keys, u.records FROM uploads AS u "
    "LEFT JOIN keys_files AS k ON k.keys_file = u.keys_file WHERE u.upload_id = ?1";
// The order by player is needed: ReadSnapshots takes a change of player as the sign that the one
// before is complete.
constexpr const char* kAllUploads =
    "SELECT u.player_id, u.keys_file, k.bytes, u.record_keys, u.records FROM uploads AS u "
    "LEFT JOIN keys_files AS k ON k.keys_file = u.keys_file ORDER BY u.player_id, u.upload_id";

// The order here gives the statements' ?1 to ?4; only statements that use all four may be given
// this list.
std::vector<SqlValue> FilterParameters(const DashboardFilter& filter) {
    return {filter.fromDay, filter.toDay, filter.version, filter.os};
}

// An empty result stands for the row without a level, which keeps it apart from a real level 0 in
// the funnel.
std::optional<std::int64_t> LevelOf(const SqlRow& row, int hasLevel) {
    return row.Int(hasLevel) != 0 ? std::optional<std::int64_t>(row.Int(hasLevel + 1)) : std::nullopt;
}

// Counts the distinct players of each (level, outcome) from rows in any order.
class DistinctPlayers {
public:
    void Add(std::int64_t hasLevel, std::int64_t level, std::int64_t outcome, std::int64_t playerNumber) {
        const Group group{hasLevel, level, outcome};
        // Rows of one group mostly come together: its index is looked up when the group changes.
        if (pairs_.empty() || !(group == last_)) {
            // The empty check above matters for the first row: last_ starts as (0, 0, 0), which
            // can be a real group that has no index yet.
            last_ = group;
            // A known group keeps its index; a new one gets the next free number, 0 for the first,
            // 1 for the second.
            lastIndex_ = groups_.emplace(group, static_cast<std::uint32_t>(groups_.size())).first->second;
        }
        pairs_.emplace_back(lastIndex_, playerNumber);
    }
    // Called after the last Add. Sorting brings repeats together: (0,5), (0,9), (0,5), (1,5)
    // shrink to (0,5), (0,9), (1,5), which gives 2 players for group 0 and 1 for group 1.
    void WriteInto(DashboardFigures& figures) {
        std::sort(pairs_.begin(), pairs_.end());
        pairs_.erase(std::unique(pairs_.begin(), pairs_.end()), pairs_.end());
        std::vector<std::int64_t> counts(groups_.size());
        for (const auto& pair : pairs_) ++counts[pair.first];
        for (const auto& [group, index] : groups_) {
            // Only outcomes 0 and 1 may reach this point, which the kLevelPlayers query sees to;
            // another outcome would be taken for a win.
            LevelFigures& level = figures.funnel[group.hasLevel != 0 ? std::optional(group.level) : std::nullopt];
            (group.outcome == 0 ? level.playersStarted : level.playersWon) = counts[index];
        }
    }

private:
    struct Group {
        std::int64_t hasLevel = 0, level = 0, outcome = 0;
        bool operator==(const Group&) const = default;
        // Orders the groups for the map, which only has to tell them apart; the counts do not
        // depend on this order.
        bool operator<(const Group& other) const {
            return std::tie(hasLevel, level, outcome) < std::tie(other.hasLevel, other.level, other.outcome);
        }
    };
    std::map<Group, std::uint32_t> groups_;
    Group last_;
    std::uint32_t lastIndex_ = 0;
    std::vector<std::pair<std::uint32_t, std::int64_t>> pairs_;  // (group, player number)
};

// The figures are read from the tables the store keeps them in, never counted from the uploads.
Platform::Result<DashboardFigures> ReadFile(const std::filesystem::path& file, const DashboardFilter& filter) {
    ORVANE_ASSIGN_OR_RETURN(auto db, OpenStoreFile(file));
    const std::vector<SqlValue> parameters = FilterParameters(filter);
    // For the statements that have only ?1 and ?2.
    const std::vector<SqlValue> days{filter.fromDay, filter.toDay};
    const bool anyVersion = filter.version.empty() && filter.os.empty();
    DashboardFigures figures;
    ORVANE_RETURN_IF_ERROR(db.Query(kDayEvents.c_str(), parameters, [&](const SqlRow& row) {
        // One row feeds three totals: its day, its event and the overall count. The rows are per
        // day and event, so day and event figures have to add up over several rows.
        figures.perDay[row.Int(0)].snapshots += row.Int(2);
        figures.perEvent[static_cast<std::int32_t>(row.Int(1))] += row.Int(2);
        figures.snapshots += row.Int(2);
    }));
    // The statement and its parameters are chosen by the same flag and must stay paired. Each day
    // comes in one row, so the count is assigned, not added.
    ORVANE_RETURN_IF_ERROR(db.Query((anyVersion ? kDayPlayersAnyVersion : kDayPlayersOfVersion).c_str(),
                                    anyVersion ? days : parameters,
                                    [&](const SqlRow& row) { figures.perDay[row.Int(0)].players = row.Int(1); }));
    // The whole store's players are its player rows; a range or a version counts them by their days.
    const std::string& playersQuery = filter.WholeStore() ? kPlayersInStore
                                      : anyVersion        ? kPlayersAnyVersion
                                                          : kPlayersOfVersion;
    // The same three cases as in the choice of the query above, in the same order, so that each
    // statement gets the number of parameters it has.
    ORVANE_RETURN_IF_ERROR(db.Query(playersQuery.c_str(),
                                    filter.WholeStore() ? std::vector<SqlValue>{}
                                    : anyVersion        ? days
                                                        : parameters,
                                    [&](const SqlRow& row) { figures.players = row.Int(0); }));
    ORVANE_RETURN_IF_ERROR(db.Query(kDaySessions.c_str(), parameters, [&](const SqlRow& row) {
        DayFigures& day = figures.perDay[row.Int(0)];
        day.sessions = row.Int(1);
        day.sessionSeconds = row.Int(2);
    }));
    ORVANE_RETURN_IF_ERROR(db.Query(kLengths.c_str(), parameters,
                                    [&](const SqlRow& row) { figures.sessionLengths[row.Int(0)] = row.Int(1); }));
    ORVANE_RETURN_IF_ERROR(db.Query(kCohorts.c_str(), parameters, [&](const SqlRow& row) {
        // The installs of a day are both its new players and the size of its cohort, so the two
        // figures cannot differ.
        figures.perDay[row.Int(0)].newPlayers = row.Int(1);
        figures.retention[row.Int(0)] = CohortFigures{row.Int(1), row.Int(2), row.Int(3), row.Int(4), row.Int(5)};
    }));
    ORVANE_RETURN_IF_ERROR(db.Query(kLevels.c_str(), parameters, [&](const SqlRow& row) {
        LevelFigures& level = figures.funnel[LevelOf(row, 0)];
        level.started += row.Int(2);
        level.won += row.Int(3);
        level.lost += row.Int(4);
        level.restarted += row.Int(5);
    }));
    // Over the whole store the distinct counts are already kept per level. For any smaller choice
    // a player may have rows on several days or dims, so the repeats have to be removed here.
    if (filter.WholeStore()) {
        ORVANE_RETURN_IF_ERROR(db.Query(kLevelPlayersEver, {}, [&](const SqlRow& row) {
            LevelFigures& level = figures.funnel[LevelOf(row, 0)];
            (row.Int(2) == 0 ? level.playersStarted : level.playersWon) = row.Int(3);
        }));
    } else {
        DistinctPlayers distinct;
        ORVANE_RETURN_IF_ERROR(db.Query(kLevelPlayers.c_str(), parameters, [&](const SqlRow& row) {
            distinct.Add(row.Int(0), row.Int(1), row.Int(2), row.Int(3));
        }));
        distinct.WriteInto(figures);
    }
    ORVANE_RETURN_IF_ERROR(db.Query(kAds.c_str(), parameters, [&](const SqlRow& row) {
        PlacementFigures& placement = figures.placements[row.Text(0)];
        placement.watched += row.Int(2);
        // Rows without refusals add no entry, so a placement's reasons list only those that
        // occurred.
        if (row.Int(3) > 0) placement.refusedByReason[row.Text(1)] += row.Int(3);
    }));
    ORVANE_RETURN_IF_ERROR(db.Query(kSpanDays, {}, [&](const SqlRow& row) {
        // A file without any events leaves its span unset, so it does not pass for one that begins
        // at day 0.
        if (row.IsNull(0)) return;
        figures.span.firstDay = row.Int(0);
        figures.span.lastDay = row.Int(1);
    }));
    // Each row is a pair of version and OS; the sets drop the repeats that pairs bring, such as
    // one version on two systems.
    ORVANE_RETURN_IF_ERROR(db.Query(kSpanVersions, {}, [&](const SqlRow& row) {
        figures.span.versions.insert(row.Text(0));
        figures.span.oses.insert(row.Text(1));
    }));
    return figures;
}

PlayerSummary SummaryOf(const SqlRow& row) {
    PlayerSummary summary;
    summary.playerId = row.Text(0);
    summary.firstSeenMs = row.Int(1);
    summary.lastSeenMs = row.Int(2);
    summary.snapshots = row.Int(3);
    summary.sessions = row.Int(4);
    // A player with no furthest level stored keeps the field empty, which differs from level 0.
    if (!row.IsNull(5)) summary.furthestLevel = row.Int(5);
    summary.adsWatched = row.Int(6);
    summary.adsRefused = row.Int(7);
    summary.version = row.Text(8);
    summary.os = row.Text(9);
    return summary;
}

// Decodes stored upload rows (player, keys file id, its bytes, key set, records), parsing each
// keys file once.
class UploadDecoder {
public:
    // `want` picks the entries of the row to decode (all when empty).
    Platform::Status Decode(const SqlRow& row, std::vector<SnapshotRecord>& into,
                            std::span<const std::size_t> want = {}) {
        std::shared_ptr<const KeptKeysFile> keysFile;
        if (!row.IsNull(1)) {
            // A reference into the map, so parsing below fills the cache itself. Both users make
            // one decoder per database file, so keys file ids from two files never meet in one
            // map.
            auto& known = keysFiles_[row.Int(1)];
            if (!known) {
                const auto bytes = row.Blob(2);
                ORVANE_ASSIGN_OR_RETURN(known,
                                        KeptKeysFile::FromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
            }
            keysFile = known;
        }
        ORVANE_ASSIGN_OR_RETURN(auto entries, UploadRowFormat::ReadEntries(row.Blob(3)));
        // Rows without a keys file pass a null pointer here, which tells the decoder there are no
        // key definitions to use.
        ORVANE_ASSIGN_OR_RETURN(auto records, UploadRowFormat::Decode(keysFile.get(), entries, row.Blob(4), want));
        // Added behind what `into` already holds, which lets the callers gather several uploads of
        // a player in one list.
        for (auto& record : records) into.push_back(std::move(record));
        return Platform::Ok();
    }

private:
    std::map<std::int64_t, std::shared_ptr<const KeptKeysFile>> keysFiles_;
};

bool InSeqOrder(const SnapshotRecord& a, const SnapshotRecord& b) {
    // The digest settles equal sequence numbers, so the order does not depend on which upload row
    // came first.
    return a.seq != b.seq ? a.seq < b.seq : a.digest < b.digest;
}

// Runs `read` on every file of the split at once; the first error, or every result in file order.
template <typename T>
Platform::Result<std::vector<T>> ReadEveryFile(
    const std::filesystem::path& folder, const std::function<Platform::Result<T>(const std::filesystem::path&)>& read) {
    // One slot per file, made before the threads start: each thread fills only its own, so no lock
    // is needed and the vector never moves under them.
    std::vector<std::optional<Platform::Result<T>>> results(kSnapshotShardCount);
    std::vector<std::thread> readers;
    for (int i = 0; i < kSnapshotShardCount; ++i) {
        // The index is copied because the loop goes on changing it; the rest is captured by
        // reference and outlives the threads thanks to the joins below. `read` runs on several
        // threads at once, so it must not change shared state without a lock.
        readers.emplace_back([&, i] { results[i].emplace(read(folder / SnapshotShardFileName(i))); });
    }
    // All threads are joined before a result is looked at, even if one has failed, since they
    // still write into the locals of this function.
    for (auto& reader : readers) reader.join();
    std::vector<T> values;
    for (auto& result : results) {
        // The first error in file order, not in time, so the same failures give the same message.
        if (!*result) return result->error();
        values.push_back(std::move(result->value()));
    }
    return values;
}

// The player's first `rows` snapshots in time order (then seq, digest). Each stored record's time
// is read from its fixed fields, and only the records of the page are decoded.
Platform::Result<PlayerSnapshots> ReadPlayerFile(const std::filesystem::path& file, const std::string& playerId,
                                                 std::size_t rows) {
    ORVANE_ASSIGN_OR_RETURN(auto db, OpenStoreFile(file));
    PlayerSnapshots found;
    ORVANE_RETURN_IF_ERROR(db.Query(kPlayerCount, {playerId}, [&](const SqlRow& row) { found.total = row.Int(0); }));
    // Files that do not hold the player end here with a total of 0. Asking for no rows still gives
    // the total.
    if (found.total == 0 || rows == 0) return found;
    EarliestRecords earliest(rows);
    // The row callback returns nothing, so a decoding error is kept here; later rows are then
    // skipped, and the error is returned after the query, which itself succeeded.
    Platform::Status read = Platform::Ok();
    ORVANE_RETURN_IF_ERROR(db.Query(kPlayerUploadTimes, {playerId}, [&](const SqlRow& row) {
        if (read) read = earliest.AddUpload(row.Int(0), row.Int(1) != 0, row.Blob(2), row.Blob(3));
    }));
    if (!read) return read.error().Within("reading the player's snapshots failed");
    UploadDecoder decoder;
    // The second pass fetches only uploads that have a record among the earliest, and decodes only
    // those entries. The records are gathered upload by upload, so they are not yet in time order
    // as a whole.
    for (const auto& [uploadId, entries] : earliest.ByUpload()) {
        const std::vector<std::size_t>& wanted = entries;
        ORVANE_RETURN_IF_ERROR(db.Query(kOneUpload, {uploadId}, [&](const SqlRow& row) {
            if (read) read = decoder.Decode(row, found.records, wanted);
        }));
        if (!read) return read.error().Within("reading the player's snapshots failed");
    }
    return found;
}

// Caps a huge limit at 2147483647, so the signed SQL parameter cannot turn negative and adding one
// to it cannot overflow.
std::int64_t Bounded(std::size_t count) {
    return static_cast<std::int64_t>(std::min<std::size_t>(count, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// The key ids are not needed, as the tables already hold the sums. Player counts of the parts may
// be added up because a player is kept in one file only.
Platform::Result<DashboardFigures> SqliteDashboardSource::ReadFigures(const DashboardKeyIds&,
                                                                      const DashboardFilter& filter) const {
    ORVANE_ASSIGN_OR_RETURN(auto parts,
                            ReadEveryFile<DashboardFigures>(folder_, [&](const std::filesystem::path& file) {
                                return ReadFile(file, filter);
                            }));
    DashboardFigures figures;
    for (const auto& part : parts) figures.Add(part);
    return figures;
}

Platform::Result<PlayerList> SqliteDashboardSource::ReadPlayers(const DashboardKeyIds&, const std::string& prefix,
                                                                const std::string& after, std::size_t limit) const {
    ORVANE_ASSIGN_OR_RETURN(auto parts,
                            ReadEveryFile<std::vector<PlayerSummary>>(
                                folder_,
                                [&](const std::filesystem::path& file) -> Platform::Result<std::vector<PlayerSummary>> {
                                    ORVANE_ASSIGN_OR_RETURN(auto db, OpenStoreFile(file));
                                    std::vector<PlayerSummary> players;
                                    // Each file is asked for one row more than the limit, since a
                                    // single file may hold the whole page and the extra row shows
                                    // that more follow.
                                    ORVANE_RETURN_IF_ERROR(
                                        db.Query(kPlayerList.c_str(), {after, prefix, Bounded(limit) + 1},
                                                 [&](const SqlRow& row) { players.push_back(SummaryOf(row)); }));
                                    return players;
                                }));
    PlayerList list;
    for (auto& part : parts) {
        for (auto& player : part) list.players.push_back(std::move(player));
    }
    // Each file's players arrive sorted, but the joined list is not, and the cut below must keep
    // the smallest ids of all files.
    std::sort(list.players.begin(), list.players.end(),
              [](const PlayerSummary& a, const PlayerSummary& b) { return a.playerId < b.playerId; });
    if (list.players.size() > limit) {
        list.players.resize(limit);
        // The last id kept serves as `after` of the next call, which reads only greater ids. With
        // limit 2 and ids a, b, c the page is a, b and next is b. A limit of 0 leaves no last id,
        // so next stays unset.
        if (!list.players.empty()) list.next = list.players.back().playerId;
    }
    return list;
}

Platform::Result<std::optional<PlayerSummary>> SqliteDashboardSource::ReadSummary(const DashboardKeyIds&,
                                                                                  const std::string& playerId) const {
    ORVANE_ASSIGN_OR_RETURN(
        auto parts,
        ReadEveryFile<std::optional<PlayerSummary>>(
            folder_, [&](const std::filesystem::path& file) -> Platform::Result<std::optional<PlayerSummary>> {
                ORVANE_ASSIGN_OR_RETURN(auto db, OpenStoreFile(file));
                std::optional<PlayerSummary> found;
                ORVANE_RETURN_IF_ERROR(
                    db.Query(kOnePlayer.c_str(), {playerId}, [&](const SqlRow& row) { found = SummaryOf(row); }));
                return found;
            }));
    for (auto& part : parts) {
        // At most one file knows the player, so the first hit is the answer.
        if (part) return part;
    }
    // An unknown player is an empty result, not an error.
    return std::optional<PlayerSummary>{};
}

Platform::Result<PlayerSnapshots> SqliteDashboardSource::ReadPlayerPage(const std::string& playerId, std::size_t offset,
                                                                        std::size_t limit) const {
    // The store keeps a player in one file, but which one is the store's business: ask each.
    ORVANE_ASSIGN_OR_RETURN(auto parts, ReadEveryFile<PlayerSnapshots>(folder_, [&](const std::filesystem::path& file) {
                                // The page can only be cut after sorting by time, so everything
                                // before it is needed too: offset 100 and limit 50 read the first
                                // 150 snapshots.
                                return ReadPlayerFile(file, playerId, offset + limit);
                            }));
    PlayerSnapshots player;
    for (auto& part : parts) {
        // Files without the player add 0, so the sum is the player's full count, not the size of
        // the page.
        player.total += part.total;
        for (auto& record : part.records) player.records.push_back(std::move(record));
    }
    KeepPage(player.records, offset, limit);
    return player;
}

Platform::Status SqliteDashboardSource::ReadSnapshots(const DashboardKeyIds& keys, const DashboardFilter& filter,
                                                      const SnapshotVisitor& visit) const {
    // Turns false once the visitor returns false. That ends the walk over all files and still
    // counts as success.
    bool going = true;
    for (int i = 0; i < kSnapshotShardCount && going; ++i) {
        ORVANE_ASSIGN_OR_RETURN(auto db, OpenStoreFile(folder_ / SnapshotShardFileName(i)));
        UploadDecoder decoder;
        Platform::Status decoded = Platform::Ok();
        // One player's uploads at a time, its snapshots in (seq, digest) order.
        std::string player;
        std::vector<SnapshotRecord> records;
        // Hands the gathered player to the visitor and empties the list. It uses `player`, so it
        // must run before that name is replaced.
        const auto hand = [&] {
            if (records.empty() || !going) return;
            std::sort(records.begin(), records.end(), InSeqOrder);
            // Gets all of the player's records in order, not only those on the filter's days, and
            // gives one flag for each record at the same index.
            const std::vector<bool> counted = FigureCounter::Counted(keys, filter, records);
            for (std::size_t r = 0; r < records.size() && going; ++r) {
                if (counted[r]) going = visit(player, records[r]);
            }
            records.clear();
        };
        ORVANE_RETURN_IF_ERROR(db.Query(kAllUploads, {}, [&](const SqlRow& row) {
            // After an error or a stop the remaining rows are passed over without being decoded.
            if (!decoded || !going) return;
            std::string rowPlayer = row.Text(0);
            if (rowPlayer != player) {
                // On the first row nothing has been gathered yet, so this call does nothing.
                hand();
                player = std::move(rowPlayer);
            }
            decoded = decoder.Decode(row, records);
        }));
        // Checked before the last hand-over, so a player whose uploads were only partly decoded is
        // not visited. Players before it have been visited by then, so a caller can see snapshots
        // and still get an error.
        if (!decoded) return decoded.error().Within("reading the snapshots failed");
        // No row follows the file's last player, so it has to be handed over here.
        hand();
    }
    return Platform::Ok();
}

}  // namespace Orvane::Server
