// A wall-clock date-time as the device's runtime counts it: 100-nanosecond ticks since
// 0001-01-01 00:00:00, with no time zone attached. The zero value is tick 0.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>

namespace Orvane::Formats {

struct DateTime {
    static constexpr std::int64_t TicksPerMillisecond = 10'000;
    static constexpr std::int64_t TicksPerSecond = 10'000'000;
    static constexpr std::int64_t TicksPerDay = 86'400 * TicksPerSecond;

    std::int64_t Ticks = 0;

    // Midnight-based civil date and time (proleptic Gregorian calendar).
    static DateTime FromCivil(int year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0,
                              unsigned second = 0);
    // The wall-clock reading of a system-clock instant shifted by a zone offset.
    static DateTime FromSystemClock(std::chrono::system_clock::time_point instant,
                                    std::chrono::minutes utcOffset = std::chrono::minutes{0});

    DateTime AddTicks(std::int64_t ticks) const { return DateTime{Ticks + ticks}; }
    auto operator<=>(const DateTime&) const = default;
};

}  // namespace Orvane::Formats
