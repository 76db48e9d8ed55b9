/*
 * Queues snapshots in a deque kept within its limit by dropping from the front; TakeAll empties it
 * for writing and PutBack restores what could not be written.
 */
#include "orvane/analytics_pipeline/SnapshotsAwaitingPlayerId.h"

#include <string>

#include "orvane/platform/engine/Log.h"

namespace Orvane::Services {

void SnapshotsAwaitingPlayerId::Hold(Formats::Analytics_Snapshot snapshot, Platform::Log* log) {
    if (held_.size() == MAX_HELD) {
        if (log)
            log->Warning("Snapshot of event " + std::to_string(held_.front().EventID) +
                         " dropped: the push player id is still unknown and at most " + std::to_string(MAX_HELD) +
                         " snapshots wait for it");
        held_.pop_front();
    }
    held_.push_back(std::move(snapshot));
}

std::vector<Formats::Analytics_Snapshot> SnapshotsAwaitingPlayerId::TakeAll() {
    std::vector<Formats::Analytics_Snapshot> all(std::make_move_iterator(held_.begin()),
                                                 std::make_move_iterator(held_.end()));
    // The elements moved from are still in the deque until this removes them.
    held_.clear();
    return all;
}

void SnapshotsAwaitingPlayerId::PutBack(std::vector<Formats::Analytics_Snapshot> snapshots, Platform::Log* log) {
    std::deque<Formats::Analytics_Snapshot> since = std::move(held_);
    held_.clear();
    // The older ones go in first, so they are also the first to be dropped: 250 put back with 10
    // held since make 260, and the oldest 4 go.
    for (auto& snapshot : snapshots) Hold(std::move(snapshot), log);
    for (auto& snapshot : since) Hold(std::move(snapshot), log);
}

}  // namespace Orvane::Services
