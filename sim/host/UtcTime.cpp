/*
 * Converts between UTC times in whole seconds and fixed-width text such as 2024-03-05T07:08:09Z.
 * Both parsers share DateAt for the calendar part and answer nullopt for any other shape or an
 * impossible value, and FormatUtc takes its date from FormatUtcDate.
 */
#include "sim/host/UtcTime.h"

#include <cctype>

#include <fmt/format.h>

namespace Orvane::Sim {

namespace {

using namespace std::chrono;

// Reads `count` digits at `at`; nullopt unless all are digits.
std::optional<int> Digits(const std::string& text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::optional<sys_days> DateAt(const std::string& text) {
    // The length is tested first so that positions 4 and 7 exist. Only the first ten characters
    // are read, which lets ParseUtc pass its whole text.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto y = Digits(text, 0, 4), m = Digits(text, 5, 2), d = Digits(text, 8, 2);
    if (!y || !m || !d) return std::nullopt;
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*m)}, day{static_cast<unsigned>(*d)}};
    // Digits alone would let 2023-02-29 through; ok() refuses it.
    if (!date.ok() || *y < 1970) return std::nullopt;
    return sys_days{date};
}

}  // namespace

std::optional<UtcSeconds> ParseUtc(const std::string& text) {
    if (text.size() != 20 || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    auto date = DateAt(text);
    auto h = Digits(text, 11, 2), m = Digits(text, 14, 2), s = Digits(text, 17, 2);
    // Second 60 is refused, so a leap second does not parse.
    if (!date || !h || !m || !s || *h > 23 || *m > 59 || *s > 59) return std::nullopt;
    return UtcSeconds{*date} + hours{*h} + minutes{*m} + seconds{*s};
}

std::string FormatUtc(UtcSeconds time) {
    // floor goes to the earlier midnight even before 1970, so the time of day left over is not
    // negative.
    const auto day = floor<days>(time);
    const hh_mm_ss clock{time - day};
    return fmt::format("{}T{:02d}:{:02d}:{:02d}Z", FormatUtcDate(time), clock.hours().count(), clock.minutes().count(),
                       clock.seconds().count());
}

std::optional<UtcSeconds> ParseUtcDate(const std::string& text) {
    if (text.size() != 10) return std::nullopt;
    auto date = DateAt(text);
    if (!date) return std::nullopt;
    return UtcSeconds{*date};
}

std::string FormatUtcDate(UtcSeconds time) {
    const year_month_day date{floor<days>(time)};
    return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                       static_cast<unsigned>(date.day()));
}

}  // namespace Orvane::Sim
