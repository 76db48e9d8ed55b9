/*
 * Turns newly recorded analytics calls into timeline entries and running counts. seen_ is the
 * index of the first call not yet looked at, so a call is counted once as long as the recorded
 * list only grows.
 */
#include "sim/host/AnalyticsWatch.h"

#include <fmt/format.h>

#include "orvane/platform/engine/Engine.h"
#include "sim/host/Timeline.h"
#include "sim/sdk/RecordingAnalytics.h"

namespace Orvane::Sim {

namespace {

// Takes the first parameter that has this name and holds text. A missing name or a value of
// another type gives an empty string, which AfterFrame then uses as the key in its tallies.
std::string TextParameter(const Platform::AppMetricaMap& parameters, const std::string& name) {
    for (const auto& p : parameters)
        if (p.name == name)
            if (auto* text = std::get_if<std::string>(&p.value)) return *text;
    return "";
}

}  // namespace

AnalyticsWatch::AnalyticsWatch(Platform::Engine& engine, RecordingAnalytics& recording, Timeline& timeline)
    : engine_(engine), recording_(recording), timeline_(timeline) {}

// AppMetrica receives every event that Firebase does, and its recorder is read without a lock.
void AnalyticsWatch::AfterFrame() {
    const auto& events = recording_.appMetrica.events;
    for (; seen_ < events.size(); ++seen_) {
        const auto& event = events[seen_].call;
        // Entries carry the time of this look, not of the call itself.
        const double now = engine_.RealtimeSinceStartup();
        if (event.name == "WatchAd") {
            const std::string placement = TextParameter(event.parameters, "Type");
            ++shown_[placement];
            timeline_.Add(now, "ad", fmt::format("ad shown at {}", placement));
        } else if (event.name == "NoAd") {
            const std::string placement = TextParameter(event.parameters, "Type");
            const std::string reason = TextParameter(event.parameters, "Reason");
            ++refused_[reason];
            timeline_.Add(now, "ad", fmt::format("ad refused at {}: {}", placement, reason));
        } else if (event.name == "LevelState") {
            ++levelStates_;
        }
    }
}

}  // namespace Orvane::Sim
