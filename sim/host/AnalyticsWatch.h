// Follows the recorded analytics calls as they happen: every ad shown ("WatchAd") or refused
// ("NoAd") goes into the timeline with its placement and reason, and is tallied for the summary.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace Orvane::Platform {
class Engine;
}

namespace Orvane::Sim {

class RecordingAnalytics;
class Timeline;

class AnalyticsWatch {
public:
    AnalyticsWatch(Platform::Engine& engine, RecordingAnalytics& recording, Timeline& timeline);

    // Looks at the calls recorded since the last look.
    void AfterFrame();

    const std::map<std::string, int>& ShownPerPlacement() const { return shown_; }
    const std::map<std::string, int>& RefusedPerReason() const { return refused_; }
    int LevelStates() const { return levelStates_; }

private:
    Platform::Engine& engine_;
    RecordingAnalytics& recording_;
    Timeline& timeline_;
    std::size_t seen_ = 0;
    std::map<std::string, int> shown_;
    std::map<std::string, int> refused_;
    int levelStates_ = 0;
};

}  // namespace Orvane::Sim
