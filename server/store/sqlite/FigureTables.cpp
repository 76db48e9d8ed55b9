#include "server/store/sqlite/FigureTables.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <tuple>

#include "orvane/formats/AnalyticsEvents.h"

namespace Orvane::Server {
namespace {

using Event = Services::AnalyticsEvents;

const std::int32_t kSessionStart = Services::ServerEventId(Event::Session_Start);
const std::int32_t kSessionEnd = Services::ServerEventId(Event::Session_End);
const std::int32_t kLevelStarted = Services::ServerEventId(Event::Level_Started);
const std::int32_t kLevelFinished = Services::ServerEventId(Event::Level_Finished);
const std::int32_t kLevelRestarted = Services::ServerEventId(Event::Level_Restarted);
const std::int32_t kAdWatched = Services::ServerEventId(Event::Ad_Watched);
const std::int32_t kNoAd = Services::ServerEventId(Event::No_Ad);

constexpr const char* kSelectPlayer =
    "SELECT player_no, snapshots, sessions, first_time_ms, last_time_ms, first_dim, dim, furthest_level "
    "FROM players WHERE player_id = ?1";
constexpr const char* kInsertPlayer =
    "INSERT INTO players (player_id, snapshots, sessions, first_time_ms, last_time_ms, first_dim, dim, furthest_level) "
    "VALUES (?1, 0, 0, 0, 0, 0, 0, NULL) RETURNING player_no";
constexpr const char* kUpdatePlayer =
    "UPDATE players SET snapshots = ?2, sessions = ?3, first_time_ms = ?4, last_time_ms = ?5, first_dim = ?6, "
    "dim = ?7, furthest_level = CASE WHEN ?8 = 1 THEN ?9 ELSE NULL END WHERE player_no = ?1";
constexpr const char* kSelectDim = "SELECT dim FROM dims WHERE version = ?1 AND os = ?2";
constexpr const char* kInsertDim = "INSERT INTO dims (version, os) VALUES (?1, ?2) RETURNING dim";
constexpr const char* kInsertPlayerDay = "INSERT OR IGNORE INTO player_days (player_no, day, dim) VALUES (?1, ?2, ?3)";
constexpr const char* kRaiseDayPlayers =
    "INSERT INTO day_players (day, dim, active) VALUES (?1, ?2, 1) "
    "ON CONFLICT (day, dim) DO UPDATE SET active = active + 1";
constexpr const char* kRaiseDayEvents =
    "INSERT INTO day_events (day, dim, event_id, snapshots) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (day, dim, event_id) DO UPDATE SET snapshots = snapshots + excluded.snapshots";
constexpr const char* kRaiseDaySessions =
    "INSERT INTO day_sessions (day, dim, sessions, ended, session_ms) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT (day, dim) DO UPDATE SET sessions = sessions + excluded.sessions, ended = ended + excluded.ended, "
    "session_ms = session_ms + excluded.session_ms";
constexpr const char* kRaiseDayLevels =
    "INSERT INTO day_levels (day, dim, has_level, level, started, won, lost, restarted) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (day, dim, has_level, level) DO UPDATE SET "
    "started = started + excluded.started, won = won + excluded.won, lost = lost + excluded.lost, "
    "restarted = restarted + excluded.restarted";
constexpr const char* kInsertPlayerLevel =
    "INSERT OR IGNORE INTO player_levels (has_level, level, outcome, day, dim, player_no) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* kRaiseDayAds =
    "INSERT INTO day_ads (day, dim, placement, reason, watched, refused) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT (day, dim, placement, reason) DO UPDATE SET watched = watched + excluded.watched, "
    "refused = refused + excluded.refused";
constexpr const char* kRaiseHour =
    "INSERT INTO upload_hours (hour, accepted, refused) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (hour) DO UPDATE SET accepted = accepted + excluded.accepted, refused = refused + excluded.refused";

struct PlayerRow {
    std::int64_t number = 0;
    std::int64_t snapshots = 0;
    std::int64_t sessions = 0;
    std::int64_t firstTimeMs = 0;
    std::int64_t lastTimeMs = 0;
    std::int64_t firstDim = 0;
    std::int64_t dim = 0;
    std::optional<std::int64_t> furthestLevel;
};

struct SessionSums {
    std::int64_t sessions = 0;
    std::int64_t ended = 0;
    std::int64_t sessionMs = 0;
};

struct LevelSums {
    std::int64_t started = 0, won = 0, lost = 0, restarted = 0;
};

struct AdSums {
    std::int64_t watched = 0, refused = 0;
};

enum Outcome : std::int64_t { kStarted = 0, kWon = 1, kLost = 2, kRestarted = 3 };

}  // namespace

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

Platform::Status FigureTables::Count(const std::string& playerId, std::span<const SnapshotFacts> facts) {
    if (facts.empty()) return Platform::Ok();
    std::optional<PlayerRow> player;
    ORVANE_RETURN_IF_ERROR(Run(kSelectPlayer, {playerId}, [&](sqlite3_stmt* s) {
        PlayerRow row;
        row.number = sqlite3_column_int64(s, 0);
        row.snapshots = sqlite3_column_int64(s, 1);
        row.sessions = sqlite3_column_int64(s, 2);
        row.firstTimeMs = sqlite3_column_int64(s, 3);
        row.lastTimeMs = sqlite3_column_int64(s, 4);
        row.firstDim = sqlite3_column_int64(s, 5);
        row.dim = sqlite3_column_int64(s, 6);
        if (sqlite3_column_type(s, 7) != SQLITE_NULL) row.furthestLevel = sqlite3_column_int64(s, 7);
        player = row;
    }));
    const bool known = player && player->snapshots > 0;
    if (!player) {
        ORVANE_RETURN_IF_ERROR(Run(kInsertPlayer, {playerId}, [&](sqlite3_stmt* s) {
            player = PlayerRow{};
            player->number = sqlite3_column_int64(s, 0);
        }));
        if (!player) return Platform::MakeError("counting the figures failed: no player row");
    }
    if (!known) {
        ORVANE_ASSIGN_OR_RETURN(player->dim, DimOf("", ""));
        player->firstDim = player->dim;
        player->firstTimeMs = facts.front().timeMs;
        player->lastTimeMs = facts.front().timeMs;
    }

    std::set<std::pair<std::int64_t, std::int64_t>> days;  // (day, dim), dim 0 for any
    std::map<std::tuple<std::int64_t, std::int64_t, std::int32_t>, std::int64_t> events;
    std::map<std::pair<std::int64_t, std::int64_t>, SessionSums> sessions;
    std::map<std::tuple<std::int64_t, std::int64_t, bool, std::int64_t>, LevelSums> levels;
    std::set<std::tuple<bool, std::int64_t, std::int64_t, std::int64_t, std::int64_t>> playerLevels;
    std::map<std::tuple<std::int64_t, std::int64_t, std::string, std::string>, AdSums> ads;
    for (const SnapshotFacts& fact : facts) {
        if (fact.eventId == kSessionStart) {
            ORVANE_ASSIGN_OR_RETURN(player->dim, DimOf(fact.appVersion.value_or(""), fact.os.value_or("")));
        }
        const std::int64_t dim = player->dim;
        const std::int64_t day = DayOf(fact.timeMs);
        if (fact.timeMs < player->firstTimeMs) {
            player->firstTimeMs = fact.timeMs;
            player->firstDim = dim;
        }
        player->lastTimeMs = std::max(player->lastTimeMs, fact.timeMs);
        ++player->snapshots;
        days.emplace(day, 0);
        days.emplace(day, dim);
        ++events[{day, dim, fact.eventId}];
        if (fact.eventId == kSessionStart) {
            ++player->sessions;
            ++sessions[{day, dim}].sessions;
        } else if (fact.eventId == kSessionEnd && fact.sessionSeconds) {
            SessionSums& sums = sessions[{day, dim}];
            ++sums.ended;
            sums.sessionMs += std::llround(std::clamp(*fact.sessionSeconds, 0.0, 1e9) * 1000.0);
        }
        const bool hasLevel = fact.firstNumber.has_value();
        const std::int64_t level = fact.firstNumber.value_or(0);
        const auto countLevel = [&](std::int64_t LevelSums::*field, Outcome outcome) {
            ++(levels[{day, dim, hasLevel, level}].*field);
            playerLevels.emplace(hasLevel, level, outcome, day, dim);
        };
        if (fact.eventId == kLevelStarted) {
            countLevel(&LevelSums::started, kStarted);
            if (hasLevel) player->furthestLevel = std::max(player->furthestLevel.value_or(level), level);
        } else if (fact.eventId == kLevelRestarted) {
            countLevel(&LevelSums::restarted, kRestarted);
        } else if (fact.eventId == kLevelFinished && fact.secondTruth) {
            // A finish without its end state is neither a win nor a loss.
            if (*fact.secondTruth) {
                countLevel(&LevelSums::won, kWon);
            } else {
                countLevel(&LevelSums::lost, kLost);
            }
        } else if (fact.eventId == kAdWatched) {
            ++ads[{day, dim, fact.firstText, std::string{}}].watched;
        } else if (fact.eventId == kNoAd) {
            ++ads[{day, dim, fact.firstText, fact.secondText}].refused;
        }
    }

    const std::int64_t number = player->number;
    ORVANE_RETURN_IF_ERROR(
        Run(kUpdatePlayer,
            {number, player->snapshots, player->sessions, player->firstTimeMs, player->lastTimeMs, player->firstDim,
             player->dim, std::int64_t{player->furthestLevel ? 1 : 0}, player->furthestLevel.value_or(0)}));
    for (const auto& [day, dim] : days) {
        ORVANE_RETURN_IF_ERROR(Run(kInsertPlayerDay, {number, day, dim}));
        if (sqlite3_changes(db_) > 0) ORVANE_RETURN_IF_ERROR(Run(kRaiseDayPlayers, {day, dim}));
    }
    for (const auto& [key, count] : events) {
        const auto& [day, dim, event] = key;
        ORVANE_RETURN_IF_ERROR(Run(kRaiseDayEvents, {day, dim, std::int64_t{event}, count}));
    }
    for (const auto& [key, sums] : sessions) {
        ORVANE_RETURN_IF_ERROR(
            Run(kRaiseDaySessions, {key.first, key.second, sums.sessions, sums.ended, sums.sessionMs}));
    }
    for (const auto& [key, sums] : levels) {
        const auto& [day, dim, hasLevel, level] = key;
        ORVANE_RETURN_IF_ERROR(Run(kRaiseDayLevels, {day, dim, std::int64_t{hasLevel}, level, sums.started, sums.won,
                                                     sums.lost, sums.restarted}));
    }
    for (const auto& [hasLevel, level, outcome, day, dim] : playerLevels) {
        ORVANE_RETURN_IF_ERROR(Run(kInsertPlayerLevel, {std::int64_t{hasLevel}, level, outcome, day, dim, number}));
    }
    for (const auto& [key, sums] : ads) {
        const auto& [day, dim, placement, reason] = key;
        ORVANE_RETURN_IF_ERROR(Run(kRaiseDayAds, {day, dim, placement, reason, sums.watched, sums.refused}));
    }
    return Platform::Ok();
}

Platform::Status FigureTables::CountAnswers(std::int64_t hour, std::int64_t accepted, std::int64_t refused) {
    if (accepted == 0 && refused == 0) return Platform::Ok();
    return Run(kRaiseHour, {hour, accepted, refused});
}

}  // namespace Orvane::Server
