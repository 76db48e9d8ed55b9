// The meaning of every dashboard figure, counted from the stored snapshots one player at a time:
// any store that keeps the figures in tables of its own answers what this counts.
//
// - A day is a calendar day of the snapshot's time as the device's clock wrote it (the device
//   records no time zone), counted from 2018-11-20.
// - A snapshot belongs to the app version and OS of the player's latest Session_Start at or
//   before it in (seq, digest) order; the snapshots before a player's first Session_Start belong
//   to that first one; a player without any belongs to no version (empty), which only the
//   unfiltered figures count.
// - Active on a day: a player with a counted snapshot that day. New on a day: a player whose first
//   snapshot (earliest time, then seq, digest) falls on that day and is counted.
// - A session is a Session_Start snapshot. A Session_End adds its "Length" in whole seconds
//   (rounded down) to its own day; one without a usable Length (missing, not a number, negative,
//   a year or more) adds nothing, and a session without its Session_End adds no seconds.
// - Retention day n of a day's new players: those of them with any snapshot (whatever its version)
//   on that day + n, counted even when that day is past the filter's last day.
// - A funnel step is a level: its attempts are Level_Started snapshots, its players the distinct
//   players who started it; wins, losses and the players who won come from Level_Finished (a
//   finish without its end state is neither), restarts from Level_Restarted, each counted on its
//   own day, so a level can be won by a player who did not start it in the range.
// - Ads: Ad_Watched and No_Ad per placement ("Type"), refusals per "Reason".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/read/DashboardFigures.h"
#include "server/read/DashboardFilter.h"
#include "server/read/DashboardSource.h"
#include "server/store/SnapshotRecord.h"

namespace Orvane::Server {

// Whole seconds a Session_End's Length must stay under to count.
inline constexpr double kLongestSessionSeconds = 365.0 * 86400.0;

struct SessionTag {
    std::string version;
    std::string os;
};

class FigureCounter {
public:
    FigureCounter(const DashboardKeyIds& keys, DashboardFilter filter) : keys_(keys), filter_(std::move(filter)) {}

    // All of one player's snapshots, in (seq, digest) order; keysJson may be empty for snapshots
    // of events whose keys no figure reads.
    void AddPlayer(const std::vector<SnapshotRecord>& records);
    const DashboardFigures& Figures() const { return figures_; }
    DashboardFigures Take() { return std::move(figures_); }

    // The version and OS each of one player's snapshots (in (seq, digest) order) belongs to.
    static std::vector<SessionTag> Tags(const DashboardKeyIds& keys, const std::vector<SnapshotRecord>& records);
    // Which of one player's snapshots the filter counts.
    static std::vector<bool> Counted(const DashboardKeyIds& keys, const DashboardFilter& filter,
                                     const std::vector<SnapshotRecord>& records);
    static PlayerSummary Summarize(const DashboardKeyIds& keys, const std::string& playerId,
                                   const std::vector<SnapshotRecord>& records);

private:
    DashboardKeyIds keys_;
    DashboardFilter filter_;
    DashboardFigures figures_;
};

}  // namespace Orvane::Server
