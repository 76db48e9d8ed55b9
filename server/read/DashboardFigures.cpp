/*
 * Merges the dashboard counts of one part of a store into those of another. Add sums the plain
 * counts, walks the other part's maps and lets operator[] start a missing key from zeros, then
 * widens the day span and unites the versions and OSes. The sums of distinct players are right
 * only while no player is in both parts.
 */
#include "server/read/DashboardFigures.h"

#include <algorithm>

namespace Orvane::Server {
namespace {

// Active players add up only because the parts share no player: 3 and 4 on one day make 7.
void AddDay(DayFigures& mine, const DayFigures& other) {
    mine.players += other.players;
    mine.snapshots += other.snapshots;
    mine.newPlayers += other.newPlayers;
    mine.sessions += other.sessions;
    mine.sessionSeconds += other.sessionSeconds;
}

void AddCohort(CohortFigures& mine, const CohortFigures& other) {
    mine.installs += other.installs;
    mine.d1 += other.d1;
    mine.d7 += other.d7;
    mine.d14 += other.d14;
    mine.d30 += other.d30;
}

void AddLevel(LevelFigures& mine, const LevelFigures& other) {
    mine.started += other.started;
    mine.won += other.won;
    mine.lost += other.lost;
    mine.restarted += other.restarted;
    mine.playersStarted += other.playersStarted;
    mine.playersWon += other.playersWon;
}

// An empty side stands for no snapshots, not for day 0, so it never moves the other: nothing with
// 5 gives 5, and 8 with 5 gives 5 for the lowest, 8 for the highest.
void Widen(std::optional<std::int64_t>& mine, const std::optional<std::int64_t>& other, bool lowest) {
    if (!other) return;
    if (!mine) {
        mine = other;
    } else {
        mine = lowest ? std::min(*mine, *other) : std::max(*mine, *other);
    }
}

}  // namespace

void DashboardFigures::Add(const DashboardFigures& other) {
    snapshots += other.snapshots;
    players += other.players;
    for (const auto& [day, figures] : other.perDay) AddDay(perDay[day], figures);
    for (const auto& [day, figures] : other.retention) AddCohort(retention[day], figures);
    for (const auto& [event, count] : other.perEvent) perEvent[event] += count;
    for (const auto& [level, figures] : other.funnel) AddLevel(funnel[level], figures);
    for (const auto& [placement, figures] : other.placements) {
        PlacementFigures& mine = placements[placement];
        mine.watched += figures.watched;
        // Reasons are merged one by one, since a reason may be known to one part only.
        for (const auto& [reason, count] : figures.refusedByReason) mine.refusedByReason[reason] += count;
    }
    for (const auto& [seconds, count] : other.sessionLengths) sessionLengths[seconds] += count;
    Widen(span.firstDay, other.span.firstDay, true);
    Widen(span.lastDay, other.span.lastDay, false);
    span.versions.insert(other.span.versions.begin(), other.span.versions.end());
    span.oses.insert(other.span.oses.begin(), other.span.oses.end());
}

}  // namespace Orvane::Server
