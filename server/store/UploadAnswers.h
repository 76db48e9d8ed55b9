// What the server answered the uploads it was sent, per hour of its own clock (UTC): accepted,
// refused, and turned away by each per-address limit. Kept in the snapshot store, an accepted
// upload's count in the transaction that stores it, so a fleet on one database sums every
// server's answers and a kill never leaves an answered upload uncounted.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>

namespace Orvane::Server {

// The kinds, by the number each is kept under: never renumbered.
enum class UploadAnswer : std::int64_t {
    Accepted = 0,           // 200
    Refused = 1,            // 400, 413, or the store failed to write (500)
    OverUploadRate = 2,     // 429: the address posts more uploads a minute than allowed
    OverNewPlayerRate = 3,  // 429: the address brings more new players a minute than allowed
    OverAddressCap = 4,     // 503: the address holds as many connections as it may
};
inline constexpr std::int64_t kUploadAnswerKinds = 5;

struct HourFigures {
    std::int64_t accepted = 0;
    std::int64_t refused = 0;
    std::int64_t overUploadRate = 0;
    std::int64_t overNewPlayerRate = 0;
    std::int64_t overAddressCap = 0;

    std::int64_t& operator[](UploadAnswer answer);
    std::int64_t Limited() const { return overUploadRate + overNewPlayerRate + overAddressCap; }
    HourFigures& operator+=(const HourFigures& more);
    bool operator==(const HourFigures&) const = default;
};

// Keyed by hours since 1970-01-01 00:00 UTC.
using HourTally = std::map<std::int64_t, HourFigures>;

inline std::int64_t HourOf(std::chrono::system_clock::time_point when) {
    return std::chrono::floor<std::chrono::hours>(when.time_since_epoch()).count();
}

}  // namespace Orvane::Server
