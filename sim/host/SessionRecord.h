// What one simulated session played, from the device's own records: the player, the summed
// session length it reported, level starts, wins and losses per level, ads watched per placement
// and refused per placement and reason, the snapshots it wrote, and its timeline. Written as
// JSON by `orvane-sim --record FILE`, which is how a population run learns what each of its
// sessions did.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "orvane/platform/common/Result.h"

namespace Orvane::Sim {

class RecordingAnalytics;

struct LevelTally {
    int starts = 0;
    int wins = 0;
    int losses = 0;
    bool operator==(const LevelTally&) const = default;
};

struct SessionRecord {
    std::string playerId;
    // The "Length" of the session's SessionEnd events, in whole milliseconds, so that sums over
    // many sessions come out the same in any order.
    std::int64_t lengthMilliseconds = 0;
    std::map<int, LevelTally> levels;  // by level number
    std::map<std::string, int> adsWatched;
    std::map<std::string, std::map<std::string, int>> adsRefused;  // placement -> reason -> count
    // Snapshots written to the upload file during this session, and those in it at its end
    // (some written earlier) that the server has not yet accepted.
    int snapshotsRegistered = 0;
    int snapshotsWaiting = 0;
    std::vector<std::string> timeline;  // the timeline's lines, as orvane-sim prints them

    // The levels and ads from the calls the AppMetrica back-end received (it receives every
    // game event that Firebase does, with typed parameters).
    void CountEvents(const RecordingAnalytics& recording);

    std::string ToJson() const;
    static Platform::Result<SessionRecord> Parse(const std::string& jsonText);
    bool operator==(const SessionRecord&) const = default;
};

}  // namespace Orvane::Sim
