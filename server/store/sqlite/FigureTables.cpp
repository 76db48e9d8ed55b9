/*
 * Turns the facts of one player's newly stored snapshots into changes across the figure tables.
 * Count loads or creates the player's row, has the facts summed in memory, writes the sums through
 * Apply, settles the player's retention cohort and saves the player's state last. Removal goes the
 * same way with sign -1, so adding and taking out share their statements or use matching pairs.
 * The order around Apply matters: returns of a cohort about to be left are read before the
 * player's days change, those of the new one after. A failure part way leaves earlier changes
 * written, so the caller's transaction has to undo them.
 */
#include "server/store/sqlite/FigureTables.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace Orvane::Server {
namespace {

// Count reads these columns by position, 0 to 10, so a change of order here must be made there
// too.
constexpr const char* kSelectPlayer =
    "SELECT player_no, snapshots, sessions, first_time_ms, last_time_ms, first_dim, dim, tagged, furthest_level, "
    "ads_watched, ads_refused FROM players WHERE player_id = ?1";
// The row starts with no snapshots, which Count takes to mean that the player is in no cohort yet.
// RETURNING hands back the number SQLite gave the player.
constexpr const char* kInsertPlayer =
    "INSERT INTO players (player_id, snapshots, sessions, first_time_ms, last_time_ms, first_dim, dim, tagged, "
    "furthest_level, ads_watched, ads_refused) VALUES (?1, 0, 0, 0, 0, 0, 0, 0, NULL, 0, 0) RETURNING player_no";
// A bound value is a number or a text, never NULL, so ?9 says whether there is a furthest level
// and ?10 holds it.
constexpr const char* kUpdatePlayer =
    "UPDATE players SET snapshots = ?2, sessions = ?3, first_time_ms = ?4, last_time_ms = ?5, first_dim = ?6, "
    "dim = ?7, tagged = ?8, furthest_level = CASE WHEN ?9 = 1 THEN ?10 ELSE NULL END, ads_watched = ?11, "
    "ads_refused = ?12 WHERE player_no = ?1";
constexpr const char* kSelectDim = "SELECT dim FROM dims WHERE version = ?1 AND os = ?2";
constexpr const char* kInsertDim = "INSERT INTO dims (version, os) VALUES (?1, ?2) RETURNING dim";
// A day already there is ignored and leaves sqlite3_changes at 0, which is how Apply tells a new
// active day from a known one.
constexpr const char* kInsertPlayerDay = "INSERT OR IGNORE INTO player_days (player_no, day, dim) VALUES (?1, ?2, ?3)";
constexpr const char* kDeletePlayerDay = "DELETE FROM player_days WHERE player_no = ?1 AND day = ?2 AND dim = ?3";
// The amount added may be negative: with 4 active players, a bound -1 leaves 3. The other upserts
// that Apply and RaiseCohort run work the same way.
constexpr const char* kRaiseDayPlayers =
    "INSERT INTO day_players (day, dim, active) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (day, dim) DO UPDATE SET active = active + excluded.active";
constexpr const char* kRaiseDayEvents =
    "INSERT INTO day_events (day, dim, event_id, snapshots) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (day, dim, event_id) DO UPDATE SET snapshots = snapshots + excluded.snapshots";
constexpr const char* kRaiseDaySessions =
    "INSERT INTO day_sessions (day, dim, sessions, seconds) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (day, dim) DO UPDATE SET sessions = sessions + excluded.sessions, seconds = seconds + "
    "excluded.seconds";
constexpr const char* kRaiseDayLengths =
    "INSERT INTO day_lengths (day, dim, seconds, ends) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (day, dim, seconds) DO UPDATE SET ends = ends + excluded.ends";
constexpr const char* kRaiseDayLevels =
    "INSERT INTO day_levels (day, dim, has_level, level, started, won, lost, restarted) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (day, dim, has_level, level) DO UPDATE SET "
    "started = started + excluded.started, won = won + excluded.won, lost = lost + excluded.lost, "
    "restarted = restarted + excluded.restarted";
constexpr const char* kInsertPlayerLevel =
    "INSERT OR IGNORE INTO player_levels (has_level, level, outcome, day, dim, player_no) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* kDeletePlayerLevel =
    "DELETE FROM player_levels WHERE has_level = ?1 AND level = ?2 AND outcome = ?3 AND day = ?4 AND dim = ?5 "
    "AND player_no = ?6";
constexpr const char* kRaiseCohort =
    "INSERT INTO cohorts (day, dim, installs, d1, d7, d14, d30) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
    "ON CONFLICT (day, dim) DO UPDATE SET installs = installs + excluded.installs, d1 = d1 + excluded.d1, "
    "d7 = d7 + excluded.d7, d14 = d14 + excluded.d14, d30 = d30 + excluded.d30";
// Each player in a cohort adds one install, so at zero installs no player is left whose returns
// the row could hold.
constexpr const char* kDropEmptyCohort = "DELETE FROM cohorts WHERE day = ?1 AND dim = ?2 AND installs = 0";
// The player's active days (any version) among the days 1, 7, 14 and 30 after ?2.
constexpr const char* kSelectReturnDays =
    "SELECT day - ?2 FROM player_days WHERE player_no = ?1 AND dim = 0 "
    "AND day IN (?2 + 1, ?2 + 7, ?2 + 14, ?2 + 30)";
// Has no day or version in its key, so a level started on several days gives one row per player.
// That row decides whether level_players is raised.
constexpr const char* kInsertLevelEver =
    "INSERT OR IGNORE INTO player_levels_ever (player_no, has_level, level, outcome) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* kDeleteLevelEver =
    "DELETE FROM player_levels_ever WHERE player_no = ?1 AND has_level = ?2 AND level = ?3 AND outcome = ?4";
constexpr const char* kRaiseLevelPlayers =
    "INSERT INTO level_players (has_level, level, outcome, players) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (has_level, level, outcome) DO UPDATE SET players = players + excluded.players";
constexpr const char* kRaiseDayAds =
    "INSERT INTO day_ads (day, dim, placement, reason, watched, refused) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT (day, dim, placement, reason) DO UPDATE SET watched = watched + excluded.watched, "
    "refused = refused + excluded.refused";
// What a player's figures taken out leave at zero.
constexpr const char* kDropEmptyRows =
    "DELETE FROM day_players WHERE active = 0; DELETE FROM day_events WHERE snapshots = 0;"
    "DELETE FROM day_sessions WHERE sessions = 0 AND seconds = 0; DELETE FROM day_lengths WHERE ends = 0;"
    "DELETE FROM day_levels WHERE started = 0 AND won = 0 AND lost = 0 AND restarted = 0;"
    "DELETE FROM day_ads WHERE watched = 0 AND refused = 0; DELETE FROM level_players WHERE players = 0;";

constexpr const char* kCountAnswers =
    "INSERT INTO upload_answers (hour, answer, answers) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (hour, answer) DO UPDATE SET answers = answers + excluded.answers";

// Each of kReturnDays a bit of Cohort::returns.
int ReturnBit(std::int64_t daysLater) {
    // The position in kReturnDays picks the bit, 1, 2, 4 or 8. RaiseCohort adds these to d1, d7,
    // d14 and d30 in that order, so the array has to keep the order of the columns.
    for (int i = 0; i < 4; ++i) {
        if (kReturnDays[i] == daysLater) return 1 << i;
    }
    return 0;
}

}  // namespace

// Where one player stands in the retention table: the row, by day and dim, and the return columns
// the player is counted in. MoveCohort compares all three fields to see whether anything has to be
// written.
struct FigureTables::Cohort {
    std::int64_t day = 0;  // of the player's first snapshot
    std::int64_t dim = 0;  // of the player's first snapshot
    int returns = 0;       // the player's kReturnDays bits
};

FigureTables::~FigureTables() {
    // An entry can be null after a failed prepare, which sqlite3_finalize accepts. The connection
    // must still be open here, so this object has to go before it is closed.
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
}

// Binds the values to ?1, ?2 and so on in list order, steps to the end and leaves the statement
// ready for its next use. The SQL must be one of the lasting constants, since the cache knows it
// by address and not by content.
Platform::Status FigureTables::Run(const char* sql, std::initializer_list<Bound> values, const Row& row) {
    // A reference into the map, so the prepare below stores the new statement straight in the
    // cache. A first use finds null here.
    sqlite3_stmt*& statement = statements_[sql];
    if (!statement && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        // Keeps the entry null, so that a later call prepares again.
        statement = nullptr;
        return Platform::MakeError(std::string("counting the figures failed: ") + sqlite3_errmsg(db_));
    }
    int at = 0;
    for (const Bound& value : values) {
        ++at;
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            sqlite3_bind_int64(statement, at, *number);
        } else {
            // An empty view may hold no pointer, which SQLite would bind as NULL, not as ''.
            const auto text = std::get<std::string_view>(value);
            // SQLITE_STATIC makes SQLite read the caller's bytes in place, so they must stay
            // unchanged until the bindings are cleared below.
            sqlite3_bind_text(statement, at, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
                              SQLITE_STATIC);
        }
    }
    int rc;
    // Stepping goes on to SQLITE_DONE even when one row is expected, as with RETURNING, so the
    // statement completes. Column values are valid only during the callback.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (row) row(statement);
    }
    // Done after a failure as well, so the cached statement can be used again and holds no
    // pointers to the caller's texts.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (rc != SQLITE_DONE)
        return Platform::MakeError(std::string("counting the figures failed: ") + sqlite3_errmsg(db_));
    return Platform::Ok();
}

// Looks in the cache, then in the table, and inserts a row as a last resort. SQLite numbers the
// rows of an empty table from 1, so 0 stays free to stand for any version. The cached number is
// right only while its row exists, hence Forget after a rollback.
Platform::Result<std::int64_t> FigureTables::DimOf(const std::string& version, const std::string& os) {
    const auto key = std::make_pair(version, os);
    if (auto found = dims_.find(key); found != dims_.end()) return found->second;
    std::optional<std::int64_t> dim;
    const Row take = [&](sqlite3_stmt* s) { dim = sqlite3_column_int64(s, 0); };
    ORVANE_RETURN_IF_ERROR(Run(kSelectDim, {version, os}, take));
    if (!dim) ORVANE_RETURN_IF_ERROR(Run(kInsertDim, {version, os}, take));
    if (!dim) return Platform::MakeError("counting the figures failed: no dimension row");
    dims_[key] = *dim;
    return *dim;
}

// Tables of sums take the amounts times the sign. Tables of distinct players first insert or
// delete the player's own row, and their counter moves only if that row really changed.
Platform::Status FigureTables::Apply(std::int64_t number, const Contribution& c, int sign) {
    const std::int64_t s = sign;
    for (const auto& [day, dim] : c.days) {
        ORVANE_RETURN_IF_ERROR(Run(sign > 0 ? kInsertPlayerDay : kDeletePlayerDay, {number, day, dim}));
        // Must be read before another statement changes rows. A second upload on a known day stops
        // here, so the player is not counted twice in day_players.
        if (sqlite3_changes(db_) == 0) continue;
        ORVANE_RETURN_IF_ERROR(Run(kRaiseDayPlayers, {day, dim, s}));
        // The row for any version marks the day once, however many versions the player used on it.
        // Count later checks these days for returns.
        if (sign > 0 && dim == 0) addedDays_.push_back(day);
    }
    for (const auto& [key, count] : c.events) {
        const auto& [day, dim, event] = key;
        ORVANE_RETURN_IF_ERROR(Run(kRaiseDayEvents, {day, dim, std::int64_t{event}, s * count}));
    }
    for (const auto& [key, sums] : c.sessions) {
        ORVANE_RETURN_IF_ERROR(Run(kRaiseDaySessions, {key.first, key.second, s * sums.sessions, s * sums.seconds}));
    }
    for (const auto& [key, count] : c.lengths) {
        const auto& [day, dim, seconds] = key;
        ORVANE_RETURN_IF_ERROR(Run(kRaiseDayLengths, {day, dim, seconds, s * count}));
    }
    for (const auto& [key, sums] : c.levels) {
        const auto& [day, dim, hasLevel, level] = key;
        ORVANE_RETURN_IF_ERROR(Run(kRaiseDayLevels, {day, dim, std::int64_t{hasLevel}, level, s * sums.started,
                                                     s * sums.won, s * sums.lost, s * sums.restarted}));
    }
    // Folds days and versions together: level 5 won on two days is one entry here.
    std::set<std::tuple<bool, std::int64_t, std::int64_t>> levelsEver;  // started or won
    for (const auto& [hasLevel, level, outcome, day, dim] : c.playerLevels) {
        // No counter depends on these rows, so it does not matter whether the row was there
        // before.
        ORVANE_RETURN_IF_ERROR(Run(sign > 0 ? kInsertPlayerLevel : kDeletePlayerLevel,
                                   {std::int64_t{hasLevel}, level, std::int64_t{outcome}, day, dim, number}));
        if (outcome == kLevelStartedOutcome || outcome == kLevelWon) levelsEver.emplace(hasLevel, level, outcome);
    }
    for (const auto& [hasLevel, level, outcome] : levelsEver) {
        ORVANE_RETURN_IF_ERROR(
            Run(sign > 0 ? kInsertLevelEver : kDeleteLevelEver, {number, std::int64_t{hasLevel}, level, outcome}));
        // With sign 1 this holds for a player's first start or win of the level, so a win repeated
        // in a later upload leaves level_players alone.
        if (sqlite3_changes(db_) > 0) {
            ORVANE_RETURN_IF_ERROR(Run(kRaiseLevelPlayers, {std::int64_t{hasLevel}, level, outcome, s}));
        }
    }
    for (const auto& [key, sums] : c.ads) {
        const auto& [day, dim, placement, reason] = key;
        ORVANE_RETURN_IF_ERROR(Run(kRaiseDayAds, {day, dim, placement, reason, s * sums.watched, s * sums.refused}));
    }
    // Only a removal can bring sums down to zero. The rows are found by their sums and not by key,
    // so this is kept off the common path.
    if (sign < 0) {
        char* error = nullptr;
        if (sqlite3_exec(db_, kDropEmptyRows, nullptr, nullptr, &error) != SQLITE_OK) {
            // The message is copied before it is freed, and the connection's own text stands in
            // when sqlite3_exec gave none.
            std::string why = error ? error : sqlite3_errmsg(db_);
            sqlite3_free(error);
            return Platform::MakeError("counting the figures failed: " + why);
        }
    }
    return Platform::Ok();
}

// Reads player_days as it is at the moment of the call, so the result depends on whether Apply has
// run yet. A player with no such days gives 0.
Platform::Result<int> FigureTables::ReturnsAfter(std::int64_t playerNumber, std::int64_t firstDay) {
    int returns = 0;
    ORVANE_RETURN_IF_ERROR(Run(kSelectReturnDays, {playerNumber, firstDay},
                               [&](sqlite3_stmt* s) { returns |= ReturnBit(sqlite3_column_int64(s, 0)); }));
    return returns;
}

Platform::Status FigureTables::RaiseCohort(const Cohort& cohort, std::int64_t installs, int returns, int sign) {
    // A set bit becomes the sign and a clear one 0. Returns of 5 with sign 1 add one to d1 and d14
    // and nothing to d7 and d30.
    const auto counted = [&](int bit) { return std::int64_t{(returns & bit) != 0 ? sign : 0}; };
    ORVANE_RETURN_IF_ERROR(
        Run(kRaiseCohort, {cohort.day, cohort.dim, sign * installs, counted(1), counted(2), counted(4), counted(8)}));
    if (sign < 0) return Run(kDropEmptyCohort, {cohort.day, cohort.dim});
    return Platform::Ok();
}

// `from` must carry the very bits the player was counted with, or the old row's return columns
// would no longer match its players.
Platform::Status FigureTables::MoveCohort(const std::optional<Cohort>& from, const Cohort& to) {
    if (from && from->day == to.day && from->dim == to.dim && from->returns == to.returns) return Platform::Ok();
    if (from) ORVANE_RETURN_IF_ERROR(RaiseCohort(*from, 1, from->returns, -1));
    return RaiseCohort(to, 1, to.returns, 1);
}

Platform::Status FigureTables::SavePlayer(const PlayerState& p) {
    // The 0 bound for a missing furthest level is never stored, as the flag before it makes the
    // statement write NULL.
    return Run(kUpdatePlayer, {p.number, p.snapshots, p.sessions, p.firstTimeMs, p.lastTimeMs, p.firstDim, p.dim,
                               std::int64_t{p.tagged ? 1 : 0}, std::int64_t{p.furthestLevel ? 1 : 0},
                               p.furthestLevel.value_or(0), p.adsWatched, p.adsRefused});
}

Platform::Status FigureTables::Count(const std::string& playerId, std::span<const SnapshotFacts> facts,
                                     const EarlierFacts& earlier) {
    // Returning here also keeps a player without snapshots from getting a row.
    if (facts.empty()) return Platform::Ok();
    std::optional<PlayerState> player;
    ORVANE_RETURN_IF_ERROR(Run(kSelectPlayer, {playerId}, [&](sqlite3_stmt* s) {
        PlayerState row;
        row.number = sqlite3_column_int64(s, 0);
        row.snapshots = sqlite3_column_int64(s, 1);
        row.sessions = sqlite3_column_int64(s, 2);
        row.firstTimeMs = sqlite3_column_int64(s, 3);
        row.lastTimeMs = sqlite3_column_int64(s, 4);
        row.firstDim = sqlite3_column_int64(s, 5);
        row.dim = sqlite3_column_int64(s, 6);
        row.tagged = sqlite3_column_int64(s, 7) != 0;
        if (sqlite3_column_type(s, 8) != SQLITE_NULL) row.furthestLevel = sqlite3_column_int64(s, 8);
        row.adsWatched = sqlite3_column_int64(s, 9);
        row.adsRefused = sqlite3_column_int64(s, 10);
        player = row;
    }));
    if (!player) {
        ORVANE_RETURN_IF_ERROR(Run(kInsertPlayer, {playerId}, [&](sqlite3_stmt* s) {
            player = PlayerState{};
            player->number = sqlite3_column_int64(s, 0);
        }));
        if (!player) return Platform::MakeError("counting the figures failed: no player row");
    }
    // The type is written with its namespace because inside this class plain DimOf names the
    // member function.
    const Server::DimOf dimOf = [this](const std::string& version, const std::string& os) {
        return DimOf(version, os);
    };
    const std::int64_t number = player->number;
    // The cohort the player is counted in so far, its returns looked up only when it may move.
    std::optional<Cohort> cohort;
    // Built from the stored state before CountFigures changes it, since the old first time and dim
    // are needed to find the row to leave.
    if (player->snapshots > 0) cohort = Cohort{SnapshotDay(player->firstTimeMs), player->firstDim, 0};
    const auto cohortOf = [&](const PlayerState& state) -> Platform::Result<Cohort> {
        Cohort now{SnapshotDay(state.firstTimeMs), state.firstDim, 0};
        ORVANE_ASSIGN_OR_RETURN(now.returns, ReturnsAfter(number, now.day));
        return now;
    };
    addedDays_.clear();
    if (NeedsRecount(*player, facts)) {
        // The player's earlier snapshots now belong to this session start: counted again.
        ORVANE_ASSIGN_OR_RETURN(cohort->returns, ReturnsAfter(number, cohort->day));
        ORVANE_ASSIGN_OR_RETURN(auto before, earlier());
        // Counting the earlier snapshots from an empty state gives again what they had added,
        // which is then taken out.
        PlayerState old{.number = number};
        Contribution taken;
        ORVANE_RETURN_IF_ERROR(CountFigures(old, before, dimOf, taken));
        // Has to come before the new count is added. Otherwise inserts of known days would be
        // ignored as duplicates and this removal would then delete them.
        ORVANE_RETURN_IF_ERROR(Apply(number, taken, -1));
        // The new facts go last because the figures depend on the order of storing.
        before.insert(before.end(), facts.begin(), facts.end());
        PlayerState again{.number = number};
        Contribution all;
        ORVANE_RETURN_IF_ERROR(CountFigures(again, before, dimOf, all));
        ORVANE_RETURN_IF_ERROR(Apply(number, all, 1));
        ORVANE_ASSIGN_OR_RETURN(const Cohort now, cohortOf(again));
        ORVANE_RETURN_IF_ERROR(MoveCohort(cohort, now));
        return SavePlayer(again);
    }
    Contribution added;
    // Moves the player's state forward and writes no sums yet. Whether the cohort changes is thus
    // known while player_days still holds the old days.
    ORVANE_RETURN_IF_ERROR(CountFigures(*player, facts, dimOf, added));
    // False for a player's first upload, and when the first day or first dim has changed.
    const bool sameCohort =
        cohort && cohort->day == SnapshotDay(player->firstTimeMs) && cohort->dim == player->firstDim;
    if (cohort && !sameCohort) {
        ORVANE_ASSIGN_OR_RETURN(cohort->returns, ReturnsAfter(number, cohort->day));
    }
    ORVANE_RETURN_IF_ERROR(Apply(number, added, 1));
    if (sameCohort) {
        // Only the days the upload made the player active on can bring it back to its cohort.
        int returns = 0;
        // With a cohort on day 100, a newly active day 107 is 7 days later and gives bit 2, one
        // more in d7. Days already known are not in the list, so no return is counted twice.
        for (const std::int64_t day : addedDays_) returns |= ReturnBit(day - cohort->day);
        // Zero installs, since the player is already counted in this row.
        if (returns != 0) ORVANE_RETURN_IF_ERROR(RaiseCohort(*cohort, 0, returns, 1));
    } else {
        // Read after Apply, so the days this upload added count towards the returns. On a first
        // upload there is no old cohort and MoveCohort just adds the new one.
        ORVANE_ASSIGN_OR_RETURN(const Cohort now, cohortOf(*player));
        ORVANE_RETURN_IF_ERROR(MoveCohort(cohort, now));
    }
    return SavePlayer(*player);
}

// Adds to what each hour already holds, so passing the same tally twice counts it twice.
Platform::Status FigureTables::CountAnswers(const HourTally& answers) {
    for (const auto& [hour, figures] : answers) {
        HourFigures counts = figures;
        for (std::int64_t kind = 0; kind < kUploadAnswerKinds; ++kind) {
            const std::int64_t count = counts[static_cast<UploadAnswer>(kind)];
            // The kind's number is stored as the answer column, so renumbering UploadAnswer would
            // change the meaning of rows already kept. Kinds with a zero count get no row.
            if (count != 0) ORVANE_RETURN_IF_ERROR(Run(kCountAnswers, {hour, kind, count}));
        }
    }
    return Platform::Ok();
}

}  // namespace Orvane::Server
