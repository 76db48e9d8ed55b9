// What the kept figures read of one snapshot: its event and device time, and the few key values
// the figures are counted by (the level and how it ended, the ad placement and why it was
// refused, a session's app version, OS and length), found by the keys' names in the keys file
// the snapshot was decoded with. The same facts come from an upload as it is stored and from the
// stored upload when the figures are computed again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvane/formats/KeysIndices_File.h"
#include "orvane/formats/UploadFileDecoder.h"

namespace Orvane::Server {

// Days from the snapshots' time base (2018-11-20 on the device's clock), rounded down also
// before it (a device clock set back).
inline std::int64_t SnapshotDay(std::int64_t timeMs) {
    constexpr std::int64_t kDayMs = 86'400'000;
    return timeMs >= 0 ? timeMs / kDayMs : -((-timeMs + kDayMs - 1) / kDayMs);
}

// A session's length counts in whole seconds under a year.
inline constexpr double kLongestSessionLength = 365.0 * 86400.0;

struct SnapshotFacts {
    std::int32_t eventId = 0;
    std::int64_t timeMs = 0;
    // Level events: the level number when it is a whole number; ad events: the placement (a
    // value that is no text as its JSON text; empty when absent).
    std::optional<std::int64_t> firstNumber;
    std::string firstText;
    // Level_Finished: whether it was won (a number unless 0, a text read as a whole number; none
    // when the end state is absent); No_Ad: the reason.
    std::optional<bool> secondTruth;
    std::string secondText;
    // Session_Start: the app version and OS (empty when absent); Session_End: the session's
    // length in whole seconds, rounded down, when it is a number from 0 to under a year.
    std::optional<std::string> appVersion;
    std::optional<std::string> os;
    std::optional<std::int64_t> sessionSeconds;
};

// The ids of the keys the facts read, as one keys file declares them for their events.
class FactKeys {
public:
    FactKeys() = default;
    explicit FactKeys(const Services::KeysIndices_File& keys);

    SnapshotFacts Of(std::int32_t eventId, std::int64_t timeMs,
                     const std::vector<Services::DecodedKeyValue>& keys) const;

private:
    struct EventKeys {
        std::int32_t eventId = -1;
        std::optional<std::int32_t> first;
        std::optional<std::int32_t> second;
    };
    const EventKeys* Find(std::int32_t eventId) const;

    std::vector<EventKeys> events_;
};

}  // namespace Orvane::Server
