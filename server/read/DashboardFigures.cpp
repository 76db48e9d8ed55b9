#include "server/read/DashboardFigures.h"

namespace Orvane::Server {

void DashboardFigures::Add(const DashboardFigures& other) {
    snapshots += other.snapshots;
    players += other.players;
    for (const auto& [day, figures] : other.perDay) {
        perDay[day].players += figures.players;
        perDay[day].snapshots += figures.snapshots;
    }
    for (const auto& [event, count] : other.perEvent) perEvent[event] += count;
    for (const auto& [level, figures] : other.funnel) {
        LevelFigures& mine = funnel[level];
        mine.started += figures.started;
        mine.won += figures.won;
        mine.lost += figures.lost;
        mine.restarted += figures.restarted;
    }
    for (const auto& [placement, figures] : other.placements) {
        PlacementFigures& mine = placements[placement];
        mine.watched += figures.watched;
        for (const auto& [reason, count] : figures.refusedByReason) mine.refusedByReason[reason] += count;
    }
}

}  // namespace Orvane::Server
