#include "server/read/DashboardFigures.h"

#include "orvane/formats/AnalyticsEvents.h"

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

void DashboardFigures::Count(const KeyedGroup& group) {
    using Event = Services::AnalyticsEvents;
    const auto is = [&](Event event) { return group.eventId == Services::ServerEventId(event); };
    if (is(Event::Level_Started)) {
        funnel[group.firstNumber].started += group.count;
    } else if (is(Event::Level_Restarted)) {
        funnel[group.firstNumber].restarted += group.count;
    } else if (is(Event::Level_Finished)) {
        // A finish without its end state is neither a win nor a loss.
        if (!group.secondTruth) return;
        LevelFigures& level = funnel[group.firstNumber];
        (*group.secondTruth ? level.won : level.lost) += group.count;
    } else if (is(Event::Ad_Watched)) {
        placements[group.firstText].watched += group.count;
    } else if (is(Event::No_Ad)) {
        placements[group.firstText].refusedByReason[group.secondText] += group.count;
    }
}

}  // namespace Orvane::Server
