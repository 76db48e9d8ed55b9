/*
 * Folds a player's facts, in stored order, into its running state and into the rows they raise.
 * CountFigures gives each fact a day and a dim, the number of an app version and OS, which stays
 * that of the latest session start until the next one. Facts ahead of the first start take that
 * start's dim, which works only while they are in the same call. NeedsRecount finds the case where
 * they are not, and has to be asked before CountFigures, which sets the tagged flag it reads.
 */
#include "server/store/FigureCount.h"

#include <algorithm>

#include "orvane/formats/AnalyticsEvents.h"

namespace Orvane::Server {
namespace {

using Event = Formats::AnalyticsEvents;

// Facts are matched by these server ids; any other event raises only the day and event rows and
// the player's snapshot count and times.
const std::int32_t kSessionStart = Formats::ServerEventId(Event::Session_Start);
const std::int32_t kSessionEnd = Formats::ServerEventId(Event::Session_End);
const std::int32_t kLevelStarted = Formats::ServerEventId(Event::Level_Started);
const std::int32_t kLevelFinished = Formats::ServerEventId(Event::Level_Finished);
const std::int32_t kLevelRestarted = Formats::ServerEventId(Event::Level_Restarted);
const std::int32_t kAdWatched = Formats::ServerEventId(Event::Ad_Watched);
const std::int32_t kNoAd = Formats::ServerEventId(Event::No_Ad);

}  // namespace

// An error from dimOf ends the count midway, with state and out already holding part of the facts.
Platform::Status CountFigures(FigurePlayer& state, std::span<const SnapshotFacts> facts, const DimOf& dimOf,
                              FigureContribution& out) {
    if (facts.empty()) return Platform::Ok();
    ORVANE_ASSIGN_OR_RETURN(const std::int64_t untagged, dimOf("", ""));
    if (state.snapshots == 0) {
        state.dim = untagged;
        state.firstDim = untagged;
        state.firstTimeMs = facts.front().timeMs;
        state.lastTimeMs = facts.front().timeMs;
    }
    // The snapshots before a player's first session start belong to it.
    std::int64_t beforeFirstStart = untagged;
    // Looks ahead for the first start without moving the state. If there is none, the facts keep
    // the untagged dim.
    if (!state.tagged) {
        for (const SnapshotFacts& fact : facts) {
            if (fact.eventId != kSessionStart) continue;
            ORVANE_ASSIGN_OR_RETURN(beforeFirstStart, dimOf(fact.appVersion.value_or(""), fact.os.value_or("")));
            break;
        }
    }
    for (const SnapshotFacts& fact : facts) {
        if (fact.eventId == kSessionStart) {
            ORVANE_ASSIGN_OR_RETURN(state.dim, dimOf(fact.appVersion.value_or(""), fact.os.value_or("")));
            state.tagged = true;
        }
        const std::int64_t dim = state.tagged ? state.dim : beforeFirstStart;
        const std::int64_t day = SnapshotDay(fact.timeMs);
        // Facts need not come in time order. An earlier one moves the first time and its dim
        // together, as CohortOf reads both; on equal times the one stored first stays.
        if (state.snapshots == 0 || fact.timeMs < state.firstTimeMs) {
            state.firstTimeMs = fact.timeMs;
            state.firstDim = dim;
        }
        state.lastTimeMs = std::max(state.lastTimeMs, fact.timeMs);
        ++state.snapshots;
        // The row under dim 0 marks the day for any version, so a day with two versions is not
        // counted twice.
        out.days.emplace(day, 0);
        out.days.emplace(day, dim);
        ++out.events[{day, dim, fact.eventId}];
        const bool hasLevel = fact.firstNumber.has_value();
        const std::int64_t level = fact.firstNumber.value_or(0);
        // The sums count every occurrence, the set only that it happened: three starts of level 5
        // on one day add 3 to started but leave one entry. hasLevel keeps a missing level apart
        // from level 0.
        const auto countLevel = [&](std::int64_t LevelSums::*field, LevelOutcome outcome) {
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
            // The length goes to the day of the end: a session over midnight counts as a session
            // on the first day and adds its seconds to the second.
            out.sessions[{day, dim}].seconds += *fact.sessionSeconds;
            ++out.lengths[{day, dim, *fact.sessionSeconds}];
        } else if (fact.eventId == kLevelStarted) {
            countLevel(&LevelSums::started, kLevelStartedOutcome);
            furthest();
        } else if (fact.eventId == kLevelRestarted) {
            countLevel(&LevelSums::restarted, kLevelRestartedOutcome);
        } else if (fact.eventId == kLevelFinished) {
            furthest();
            // A finish without its end state is neither a win nor a loss.
            if (fact.secondTruth && *fact.secondTruth) countLevel(&LevelSums::won, kLevelWon);
            if (fact.secondTruth && !*fact.secondTruth) countLevel(&LevelSums::lost, kLevelLost);
        } else if (fact.eventId == kAdWatched) {
            ++state.adsWatched;
            // A watched ad has no reason, so its row has an empty one; refusals get a row per
            // place and reason.
            ++out.ads[{day, dim, fact.firstText, std::string{}}].watched;
        } else if (fact.eventId == kNoAd) {
            ++state.adsRefused;
            ++out.ads[{day, dim, fact.firstText, fact.secondText}].refused;
        }
    }
    return Platform::Ok();
}

// A new player needs no recount, since CountFigures looks ahead within the facts it is given.
bool NeedsRecount(const FigurePlayer& player, std::span<const SnapshotFacts> facts) {
    return player.snapshots > 0 && !player.tagged &&
           std::any_of(facts.begin(), facts.end(),
                       [](const SnapshotFacts& fact) { return fact.eventId == kSessionStart; });
}

}  // namespace Orvane::Server
