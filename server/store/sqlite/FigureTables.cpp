#include "server/store/sqlite/FigureTables.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "orvane/formats/AnalyticsEvents.h"

namespace Orvane::Server {
namespace {

using Event = Formats::AnalyticsEvents;

const std::int32_t kSessionStart = Formats::ServerEventId(Event::Session_Start);
const std::int32_t kSessionEnd = Formats::ServerEventId(Event::Session_End);
const std::int32_t kLevelStarted = Formats::ServerEventId(Event::Level_Started);
const std::int32_t kLevelFinished = Formats::ServerEventId(Event::Level_Finished);
const std::int32_t kLevelRestarted = Formats::ServerEventId(Event::Level_Restarted);
const std::int32_t kAdWatched = Formats::ServerEventId(Event::Ad_Watched);
const std::int32_t kNoAd = Formats::ServerEventId(Event::No_Ad);

constexpr const char* kSelectPlayer =
    "SELECT player_no, snapshots, sessions, first_time_ms, last_time_ms, first_dim, dim, tagged, furthest_level, "
    "ads_watched, ads_refused FROM players WHERE player_id = ?1";
constexpr const char* kInsertPlayer =
    "INSERT INTO players (player_id, snapshots, sessions, first_time_ms, last_time_ms, first_dim, dim, tagged, "
    "furthest_level, ads_watched, ads_refused) VALUES (?1, 0, 0, 0, 0, 0, 0, 0, NULL, 0, 0) RETURNING player_no";
constexpr const char* kUpdatePlayer =
    "UPDATE players SET snapshots = ?2, sessions = ?3, first_time_ms = ?4, last_time_ms = ?5, first_dim = ?6, "
    "dim = ?7, tagged = ?8, furthest_level = CASE WHEN ?9 = 1 THEN ?10 ELSE NULL END, ads_watched = ?11, "
    "ads_refused = ?12 WHERE player_no = ?1";
constexpr const char* kSelectDim = "SELECT dim FROM dims WHERE version = ?1 AND os = ?2";
constexpr const char* kInsertDim = "INSERT INTO dims (version, os) VALUES (?1, ?2) RETURNING dim";
constexpr const char* kInsertPlayerDay = "INSERT OR IGNORE INTO player_days (player_no, day, dim) VALUES (?1, ?2, ?3)";
constexpr const char* kDeletePlayerDay = "DELETE FROM player_days WHERE player_no = ?1 AND day = ?2 AND dim = ?3";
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
constexpr const char* kDropEmptyCohort = "DELETE FROM cohorts WHERE day = ?1 AND dim = ?2 AND installs = 0";
// The player's active days (any version) among the days 1, 7, 14 and 30 after ?2.
constexpr const char* kSelectReturnDays =
    "SELECT day - ?2 FROM player_days WHERE player_no = ?1 AND dim = 0 "
    "AND day IN (?2 + 1, ?2 + 7, ?2 + 14, ?2 + 30)";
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

struct SessionSums {
    std::int64_t sessions = 0;
    std::int64_t seconds = 0;
};

struct LevelSums {
    std::int64_t started = 0, won = 0, lost = 0, restarted = 0;
};

struct AdSums {
    std::int64_t watched = 0, refused = 0;
};

enum Outcome : std::int64_t { kStarted = 0, kWon = 1, kLost = 2, kRestarted = 3 };

// The days after its first that a cohort counts a player back on, each a bit of Cohort::returns.
constexpr std::int64_t kReturnDays[] = {1, 7, 14, 30};

int ReturnBit(std::int64_t daysLater) {
    for (int i = 0; i < 4; ++i) {
        if (kReturnDays[i] == daysLater) return 1 << i;
    }
    return 0;
}

}  // namespace

struct FigureTables::PlayerState {
    std::int64_t number = 0;
    std::int64_t snapshots = 0;
    std::int64_t sessions = 0;
    std::int64_t firstTimeMs = 0;
    std::int64_t lastTimeMs = 0;
    std::int64_t firstDim = 0;
    std::int64_t dim = 0;
    bool tagged = false;
    std::optional<std::int64_t> furthestLevel;
    std::int64_t adsWatched = 0;
    std::int64_t adsRefused = 0;
};

struct FigureTables::Contribution {
    std::set<std::pair<std::int64_t, std::int64_t>> days;  // (day, dim), dim 0 for any
    std::map<std::tuple<std::int64_t, std::int64_t, std::int32_t>, std::int64_t> events;
    std::map<std::pair<std::int64_t, std::int64_t>, SessionSums> sessions;
    std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::int64_t> lengths;
    std::map<std::tuple<std::int64_t, std::int64_t, bool, std::int64_t>, LevelSums> levels;
    std::set<std::tuple<bool, std::int64_t, std::int64_t, std::int64_t, std::int64_t>> playerLevels;
    std::map<std::tuple<std::int64_t, std::int64_t, std::string, std::string>, AdSums> ads;
};

struct FigureTables::Cohort {
    std::int64_t day = 0;  // of the player's first snapshot
    std::int64_t dim = 0;  // of the player's first snapshot
    int returns = 0;       // the player's kReturnDays bits
};

FigureTables::~FigureTables() {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
}

Platform::Status FigureTables::Run(const char* sql, const std::vector<Bound>& values, const Row& row) {
    sqlite3_stmt*& statement = statements_[sql];
    if (!statement && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        statement = nullptr;
        return Platform::MakeError(std::string("counting the figures failed: ") + sqlite3_errmsg(db_));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int at = static_cast<int>(i + 1);
        if (const auto* number = std::get_if<std::int64_t>(&values[i])) {
            sqlite3_bind_int64(statement, at, *number);
        } else {
            const auto& text = std::get<std::string>(values[i]);
            sqlite3_bind_text(statement, at, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        }
    }
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (row) row(statement);
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (rc != SQLITE_DONE)
        return Platform::MakeError(std::string("counting the figures failed: ") + sqlite3_errmsg(db_));
    return Platform::Ok();
}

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

Platform::Status FigureTables::Compute(PlayerState& state, std::span<const SnapshotFacts> facts, Contribution& out) {
    if (facts.empty()) return Platform::Ok();
    ORVANE_ASSIGN_OR_RETURN(const std::int64_t untagged, DimOf("", ""));
    if (state.snapshots == 0) {
        state.dim = untagged;
        state.firstDim = untagged;
        state.firstTimeMs = facts.front().timeMs;
        state.lastTimeMs = facts.front().timeMs;
    }
    // The snapshots before a player's first session start belong to it.
    std::int64_t beforeFirstStart = untagged;
    if (!state.tagged) {
        for (const SnapshotFacts& fact : facts) {
            if (fact.eventId != kSessionStart) continue;
            ORVANE_ASSIGN_OR_RETURN(beforeFirstStart, DimOf(fact.appVersion.value_or(""), fact.os.value_or("")));
            break;
        }
    }
    for (const SnapshotFacts& fact : facts) {
        if (fact.eventId == kSessionStart) {
            ORVANE_ASSIGN_OR_RETURN(state.dim, DimOf(fact.appVersion.value_or(""), fact.os.value_or("")));
            state.tagged = true;
        }
        const std::int64_t dim = state.tagged ? state.dim : beforeFirstStart;
        const std::int64_t day = SnapshotDay(fact.timeMs);
        if (state.snapshots == 0 || fact.timeMs < state.firstTimeMs) {
            state.firstTimeMs = fact.timeMs;
            state.firstDim = dim;
        }
        state.lastTimeMs = std::max(state.lastTimeMs, fact.timeMs);
        ++state.snapshots;
        out.days.emplace(day, 0);
        out.days.emplace(day, dim);
        ++out.events[{day, dim, fact.eventId}];
        const bool hasLevel = fact.firstNumber.has_value();
        const std::int64_t level = fact.firstNumber.value_or(0);
        const auto countLevel = [&](std::int64_t LevelSums::*field, Outcome outcome) {
            ++(out.levels[{day, dim, hasLevel, level}].*field);
            out.playerLevels.emplace(hasLevel, level, outcome, day, dim);
        };
        const auto furthest = [&] {
            if (hasLevel) state.furthestLevel = std::max(state.furthestLevel.value_or(level), level);
        };
        if (fact.eventId == kSessionStart) {
            ++state.sessions;
            ++out.sessions[{day, dim}].sessions;
        } else if (fact.eventId == kSessionEnd && fact.sessionSeconds) {
            out.sessions[{day, dim}].seconds += *fact.sessionSeconds;
            ++out.lengths[{day, dim, *fact.sessionSeconds}];
        } else if (fact.eventId == kLevelStarted) {
            countLevel(&LevelSums::started, kStarted);
            furthest();
        } else if (fact.eventId == kLevelRestarted) {
            countLevel(&LevelSums::restarted, kRestarted);
        } else if (fact.eventId == kLevelFinished) {
            furthest();
            // A finish without its end state is neither a win nor a loss.
            if (fact.secondTruth && *fact.secondTruth) countLevel(&LevelSums::won, kWon);
            if (fact.secondTruth && !*fact.secondTruth) countLevel(&LevelSums::lost, kLost);
        } else if (fact.eventId == kAdWatched) {
            ++state.adsWatched;
            ++out.ads[{day, dim, fact.firstText, std::string{}}].watched;
        } else if (fact.eventId == kNoAd) {
            ++state.adsRefused;
            ++out.ads[{day, dim, fact.firstText, fact.secondText}].refused;
        }
    }
    return Platform::Ok();
}

Platform::Status FigureTables::Apply(std::int64_t number, const Contribution& c, int sign) {
    const std::int64_t s = sign;
    for (const auto& [day, dim] : c.days) {
        ORVANE_RETURN_IF_ERROR(Run(sign > 0 ? kInsertPlayerDay : kDeletePlayerDay, {number, day, dim}));
        if (sqlite3_changes(db_) == 0) continue;
        ORVANE_RETURN_IF_ERROR(Run(kRaiseDayPlayers, {day, dim, s}));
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
    std::set<std::tuple<bool, std::int64_t, std::int64_t>> levelsEver;  // started or won
    for (const auto& [hasLevel, level, outcome, day, dim] : c.playerLevels) {
        ORVANE_RETURN_IF_ERROR(Run(sign > 0 ? kInsertPlayerLevel : kDeletePlayerLevel,
                                   {std::int64_t{hasLevel}, level, outcome, day, dim, number}));
        if (outcome == kStarted || outcome == kWon) levelsEver.emplace(hasLevel, level, outcome);
    }
    for (const auto& [hasLevel, level, outcome] : levelsEver) {
        const std::vector<Bound> key{number, std::int64_t{hasLevel}, level, outcome};
        ORVANE_RETURN_IF_ERROR(Run(sign > 0 ? kInsertLevelEver : kDeleteLevelEver, key));
        if (sqlite3_changes(db_) > 0) {
            ORVANE_RETURN_IF_ERROR(Run(kRaiseLevelPlayers, {std::int64_t{hasLevel}, level, outcome, s}));
        }
    }
    for (const auto& [key, sums] : c.ads) {
        const auto& [day, dim, placement, reason] = key;
        ORVANE_RETURN_IF_ERROR(Run(kRaiseDayAds, {day, dim, placement, reason, s * sums.watched, s * sums.refused}));
    }
    if (sign < 0) {
        char* error = nullptr;
        if (sqlite3_exec(db_, kDropEmptyRows, nullptr, nullptr, &error) != SQLITE_OK) {
            std::string why = error ? error : sqlite3_errmsg(db_);
            sqlite3_free(error);
            return Platform::MakeError("counting the figures failed: " + why);
        }
    }
    return Platform::Ok();
}

Platform::Result<int> FigureTables::ReturnsAfter(std::int64_t playerNumber, std::int64_t firstDay) {
    int returns = 0;
    ORVANE_RETURN_IF_ERROR(Run(kSelectReturnDays, {playerNumber, firstDay},
                               [&](sqlite3_stmt* s) { returns |= ReturnBit(sqlite3_column_int64(s, 0)); }));
    return returns;
}

Platform::Status FigureTables::RaiseCohort(const Cohort& cohort, std::int64_t installs, int returns, int sign) {
    const auto counted = [&](int bit) { return std::int64_t{(returns & bit) != 0 ? sign : 0}; };
    ORVANE_RETURN_IF_ERROR(
        Run(kRaiseCohort, {cohort.day, cohort.dim, sign * installs, counted(1), counted(2), counted(4), counted(8)}));
    if (sign < 0) return Run(kDropEmptyCohort, {cohort.day, cohort.dim});
    return Platform::Ok();
}

Platform::Status FigureTables::MoveCohort(const std::optional<Cohort>& from, const Cohort& to) {
    if (from && from->day == to.day && from->dim == to.dim && from->returns == to.returns) return Platform::Ok();
    if (from) ORVANE_RETURN_IF_ERROR(RaiseCohort(*from, 1, from->returns, -1));
    return RaiseCohort(to, 1, to.returns, 1);
}

Platform::Status FigureTables::SavePlayer(const PlayerState& p) {
    return Run(kUpdatePlayer, {p.number, p.snapshots, p.sessions, p.firstTimeMs, p.lastTimeMs, p.firstDim, p.dim,
                               std::int64_t{p.tagged ? 1 : 0}, std::int64_t{p.furthestLevel ? 1 : 0},
                               p.furthestLevel.value_or(0), p.adsWatched, p.adsRefused});
}

Platform::Status FigureTables::Count(const std::string& playerId, std::span<const SnapshotFacts> facts,
                                     const EarlierFacts& earlier) {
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
    const bool startsFirstSession = std::any_of(facts.begin(), facts.end(), [](const SnapshotFacts& fact) {
        return fact.eventId == kSessionStart;
    });
    const std::int64_t number = player->number;
    // The cohort the player is counted in so far, its returns looked up only when it may move.
    std::optional<Cohort> cohort;
    if (player->snapshots > 0) cohort = Cohort{SnapshotDay(player->firstTimeMs), player->firstDim, 0};
    const auto cohortOf = [&](const PlayerState& state) -> Platform::Result<Cohort> {
        Cohort now{SnapshotDay(state.firstTimeMs), state.firstDim, 0};
        ORVANE_ASSIGN_OR_RETURN(now.returns, ReturnsAfter(number, now.day));
        return now;
    };
    addedDays_.clear();
    if (player->snapshots > 0 && !player->tagged && startsFirstSession) {
        // The player's earlier snapshots now belong to this session start: counted again.
        ORVANE_ASSIGN_OR_RETURN(cohort->returns, ReturnsAfter(number, cohort->day));
        ORVANE_ASSIGN_OR_RETURN(auto before, earlier());
        PlayerState old{.number = number};
        Contribution taken;
        ORVANE_RETURN_IF_ERROR(Compute(old, before, taken));
        ORVANE_RETURN_IF_ERROR(Apply(number, taken, -1));
        before.insert(before.end(), facts.begin(), facts.end());
        PlayerState again{.number = number};
        Contribution all;
        ORVANE_RETURN_IF_ERROR(Compute(again, before, all));
        ORVANE_RETURN_IF_ERROR(Apply(number, all, 1));
        ORVANE_ASSIGN_OR_RETURN(const Cohort now, cohortOf(again));
        ORVANE_RETURN_IF_ERROR(MoveCohort(cohort, now));
        return SavePlayer(again);
    }
    Contribution added;
    ORVANE_RETURN_IF_ERROR(Compute(*player, facts, added));
    const bool sameCohort =
        cohort && cohort->day == SnapshotDay(player->firstTimeMs) && cohort->dim == player->firstDim;
    if (cohort && !sameCohort) {
        ORVANE_ASSIGN_OR_RETURN(cohort->returns, ReturnsAfter(number, cohort->day));
    }
    ORVANE_RETURN_IF_ERROR(Apply(number, added, 1));
    if (sameCohort) {
        // Only the days the upload made the player active on can bring it back to its cohort.
        int returns = 0;
        for (const std::int64_t day : addedDays_) returns |= ReturnBit(day - cohort->day);
        if (returns != 0) ORVANE_RETURN_IF_ERROR(RaiseCohort(*cohort, 0, returns, 1));
    } else {
        ORVANE_ASSIGN_OR_RETURN(const Cohort now, cohortOf(*player));
        ORVANE_RETURN_IF_ERROR(MoveCohort(cohort, now));
    }
    return SavePlayer(*player);
}

Platform::Status FigureTables::CountAnswers(const HourTally& answers) {
    for (const auto& [hour, figures] : answers) {
        HourFigures counts = figures;
        for (std::int64_t kind = 0; kind < kUploadAnswerKinds; ++kind) {
            const std::int64_t count = counts[static_cast<UploadAnswer>(kind)];
            if (count != 0) ORVANE_RETURN_IF_ERROR(Run(kCountAnswers, {hour, kind, count}));
        }
    }
    return Platform::Ok();
}

}  // namespace Orvane::Server
