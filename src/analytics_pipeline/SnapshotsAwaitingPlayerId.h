// Snapshots built before the push service has given the player id. A new upload file's header
// carries that id, so until it is known such snapshots wait here, in the order they were made,
// each with its own time and values, and are written once it is. The wait is bounded: beyond
// MAX_HELD the oldest is dropped, with one log line.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "orvane/formats/Analytics_Snapshot.h"

namespace Orvane::Platform {
class Log;
}

namespace Orvane::Services {

class SnapshotsAwaitingPlayerId {
public:
    static constexpr std::size_t MAX_HELD = 256;

    void Hold(Formats::Analytics_Snapshot snapshot, Platform::Log* log);
    // Every held snapshot, oldest first; none is held after.
    std::vector<Formats::Analytics_Snapshot> TakeAll();
    // Puts back what TakeAll gave when it could not be written, ahead of anything held since.
    void PutBack(std::vector<Formats::Analytics_Snapshot> snapshots, Platform::Log* log);

    bool empty() const { return held_.empty(); }
    std::size_t size() const { return held_.size(); }

private:
    std::deque<Formats::Analytics_Snapshot> held_;
};

}  // namespace Orvane::Services
