/*
 * Converts civil dates and system-clock instants to tick counts by measuring both from the same
 * first day, 0001-01-01.
 */
#include "orvane/formats/DateTime.h"

namespace Orvane::Formats {

namespace {

using namespace std::chrono;

// 0001-01-01 00:00:00 counted from the system clock's epoch.
constexpr sys_days FirstDay = sys_days{year{1} / January / 1};

}  // namespace

// Arguments are not validated: April 31 counts as May 1, and hour 24 runs into the next day.
// 0001-01-02 00:00:01 gives 864,000,000,000 + 10,000,000 ticks.
DateTime DateTime::FromCivil(int yearNumber, unsigned month, unsigned day, unsigned hour, unsigned minute,
                             unsigned second) {
    const sys_days date = sys_days{year{yearNumber} / std::chrono::month{month} / std::chrono::day{day}};
    const std::int64_t days = (date - FirstDay).count();
    const std::int64_t seconds = std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
    return DateTime{days * TicksPerDay + seconds * TicksPerSecond};
}

DateTime DateTime::FromSystemClock(system_clock::time_point instant, minutes utcOffset) {
    using Ticks = duration<std::int64_t, std::ratio<1, 10'000'000>>;
    // Each part becomes ticks before the addition, because the span since year 1 would overflow
    // 64-bit nanoseconds. The epoch shift is 719,162 days, and an offset of 120 minutes adds
    // 72,000,000,000 ticks.
    const auto sinceFirstDay = duration_cast<Ticks>(instant.time_since_epoch()) +
                               duration_cast<Ticks>(sys_days{} - FirstDay) + duration_cast<Ticks>(utcOffset);
    return DateTime{sinceFirstDay.count()};
}

}  // namespace Orvane::Formats
