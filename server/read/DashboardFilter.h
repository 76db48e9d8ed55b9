// What a dashboard page counts: the days (from the snapshots' time base, 2018-11-20, on the
// devices' own clocks, both ends included) and the app version and OS the snapshots belong to.
// An empty version or OS matches every one; the default filter counts the whole store.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace Orvane::Server {

inline constexpr std::int64_t kMsPerDay = 86'400'000;

// The day of a snapshot time, rounded down also before the time base (a device clock set back).
constexpr std::int64_t DayOf(std::int64_t timeMs) {
    return timeMs >= 0 ? timeMs / kMsPerDay : -((-timeMs + kMsPerDay - 1) / kMsPerDay);
}

struct DashboardFilter {
    std::int64_t fromDay = std::numeric_limits<std::int64_t>::min();
    std::int64_t toDay = std::numeric_limits<std::int64_t>::max();
    std::string version;  // Session_Start "Version"; empty: any
    std::string os;       // Session_Start "Os"; empty: any

    bool HasDay(std::int64_t day) const { return day >= fromDay && day <= toDay; }
    bool Matches(const std::string& snapshotVersion, const std::string& snapshotOs) const {
        return (version.empty() || version == snapshotVersion) && (os.empty() || os == snapshotOs);
    }
    bool WholeStore() const {
        return fromDay == std::numeric_limits<std::int64_t>::min() &&
               toDay == std::numeric_limits<std::int64_t>::max() && version.empty() && os.empty();
    }
};

}  // namespace Orvane::Server
