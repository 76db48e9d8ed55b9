// The control-parameters file published by the analytics server: switches the pipeline on or
// off and lists the events for which snapshots are recorded, each with its attached key ids.
// Layout (little-endian): i32 ID, flags byte, i32 interval, i32 event id, i32 E, E entries
// (i32 event id, i32 K, K x i32 key id), one additive checksum byte last.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "orvane/platform/common/Result.h"

namespace Orvane::Formats {

// Allowed server event ids with their attached key ids, in file order; ids are unique.
class AllowedEventsMap {
public:
    using Entry = std::pair<std::int32_t, std::vector<std::int32_t>>;

    bool Contains(std::int32_t eventId) const { return Find(eventId) != nullptr; }
    const std::vector<std::int32_t>* Find(std::int32_t eventId) const;
    // Adds an event with an empty key list; nullptr when the id is already present.
    std::vector<std::int32_t>* Add(std::int32_t eventId);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    bool operator==(const AllowedEventsMap&) const = default;

private:
    std::vector<Entry> entries_;
};

class ControlParameters_File {
public:
    std::int32_t ID = 0;
    bool isAnalyticsEnabled = false;
    bool IsAndroidAnalyticsEnabled = false;
    bool IsiOSAnalyticsEnabled = false;  // stored; this Android build does not consult it
    bool IsAttachBalancesOnEachEvent = false;
    bool IsTrackUI = false;
    std::int32_t RegularSnapshotInterval = 0;
    std::int32_t RegularSnapshotEventID = 0;
    AllowedEventsMap AllowedEvents_And_AttachedKeys;

    // The master switch and the Android switch together.
    bool IsAnalyticsEnabled() const { return isAnalyticsEnabled && IsAndroidAnalyticsEnabled; }

    // Sum of all bytes modulo 256.
    static std::uint8_t ComputeAdditionChecksum(std::span<const std::uint8_t> data);

    // Parses a downloaded or cached file into this object; false on a checksum mismatch or a
    // malformed body (fields read before the fault keep their new values). Logs nothing.
    bool ToObject(std::span<const std::uint8_t> data);

    // As ToObject, with the reason and byte offset of a failure.
    Platform::Status Parse(std::span<const std::uint8_t> data);

    bool operator==(const ControlParameters_File&) const = default;
};

}  // namespace Orvane::Formats
