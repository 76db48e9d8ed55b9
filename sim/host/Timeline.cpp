/*
 * Keeps entries in the order they are added and, while an echo stream is set, prints them at once
 * in Format's layout.
 */
#include "sim/host/Timeline.h"

#include <fmt/format.h>

namespace Orvane::Sim {

void Timeline::Add(double seconds, std::string kind, std::string text) {
    entries_.push_back({seconds, std::move(kind), std::move(text)});
    if (echo_) *echo_ << Format(entries_.back()) << '\n';
}

std::string Timeline::Clock(double seconds) {
    // In whole tenths first, so 59.96 s reads 01:00.0 and never 00:60.0.
    const long long tenths = seconds > 0 ? static_cast<long long>(seconds * 10 + 0.5) : 0;
    // 75.25 s is 753 tenths and reads 01:15.3; minutes run past 59, so an hour reads 60:00.0.
    return fmt::format("{:02d}:{:02d}.{}", tenths / 600, (tenths / 10) % 60, tenths % 10);
}

std::string Timeline::Format(const TimelineEntry& entry) {
    return fmt::format("  {}  {:<7} {}", Clock(entry.seconds), entry.kind, entry.text);
}

}  // namespace Orvane::Sim
