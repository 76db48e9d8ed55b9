/*
 * Keeps the run's events in the order they were added and, when an echo stream is set, prints each
 * one as it arrives.
 */
#include "sim/Timeline.h"

#include <fmt/format.h>

namespace Orvane::Sim {

void Timeline::Add(double seconds, std::string kind, std::string text) {
    entries_.push_back({seconds, std::move(kind), std::move(text)});
    // Formats the stored entry, because kind and text have been moved from by now.
    if (echo_) *echo_ << Format(entries_.back()) << '\n';
}

std::size_t Timeline::Count(const std::string& kind) const {
    std::size_t n = 0;
    for (const auto& e : entries_) n += e.kind == kind;
    return n;
}

std::string Timeline::Clock(double seconds) {
    if (seconds < 0) seconds = 0;
    const int minutes = static_cast<int>(seconds / 60);
    // 65 seconds give minute 1 and a rest of 5.0, printed as "01:05.0"; the width of 4 counts the
    // point and the decimal.
    return fmt::format("{:02d}:{:04.1f}", minutes, seconds - minutes * 60);
}

std::string Timeline::Format(const TimelineEntry& entry) {
    return fmt::format("  {}  {:<7} {}", Clock(entry.seconds), entry.kind, entry.text);
}

}  // namespace Orvane::Sim
