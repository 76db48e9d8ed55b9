/*
 * Parses the control-parameters file and keeps its list of allowed events. Parse checks the
 * trailing checksum before it touches the object, then reads the fields in file order through a
 * bounds-aware reader and fills the event map through Add, which refuses repeated ids. ToObject is
 * the same parse with the reason dropped.
 */
#include "orvane/formats/ControlParameters_File.h"

#include <algorithm>
#include <numeric>

#include "orvane/platform/common/ByteReader.h"

namespace Orvane::Formats {

using Platform::MakeError;
using Platform::Status;

// A linear scan, which keeps the entries in file order. The pointer leads into the map and is
// invalidated when a later Add reallocates the entries.
const std::vector<std::int32_t>* AllowedEventsMap::Find(std::int32_t eventId) const {
    auto found =
        std::find_if(entries_.begin(), entries_.end(), [eventId](const Entry& e) { return e.first == eventId; });
    return found == entries_.end() ? nullptr : &found->second;
}

std::vector<std::int32_t>* AllowedEventsMap::Add(std::int32_t eventId) {
    if (Contains(eventId)) return nullptr;
    entries_.emplace_back(eventId, std::vector<std::int32_t>{});
    // Fill this list before the next Add: growing entries_ may move it and leave the pointer
    // dangling.
    return &entries_.back().second;
}

std::uint8_t ControlParameters_File::ComputeAdditionChecksum(std::span<const std::uint8_t> data) {
    // The sum may wrap at 32 bits without harm, as 2^32 is a multiple of 256. Bytes 0xFF and 0x02
    // add up to 257, which gives 1.
    return static_cast<std::uint8_t>(std::accumulate(data.begin(), data.end(), 0u) & 0xFF);
}

bool ControlParameters_File::ToObject(std::span<const std::uint8_t> data) { return Parse(data).ok(); }

Status ControlParameters_File::Parse(std::span<const std::uint8_t> data) {
    // Must come first: the size - 1 and back() below need at least one byte.
    if (data.empty()) return MakeError("empty control-parameters file", 0);
    const auto body = data.first(data.size() - 1);
    const std::uint8_t expected = ComputeAdditionChecksum(body);
    if (expected != data.back())
        return MakeError("checksum mismatch: last byte is " + std::to_string(data.back()) + ", sum of the rest is " +
                             std::to_string(expected),
                         data.size() - 1);

    // The checksum byte is not part of the body: a field running into it is truncated.
    Platform::ByteReader reader(body);
    ORVANE_ASSIGN_OR_RETURN(ID, reader.ReadI32("id"));
    ORVANE_ASSIGN_OR_RETURN(auto flags, reader.ReadU8("flags"));
    isAnalyticsEnabled = (flags & 0x01) != 0;
    IsAttachBalancesOnEachEvent = (flags & 0x02) != 0;
    IsTrackUI = (flags & 0x04) != 0;
    IsAndroidAnalyticsEnabled = (flags & 0x08) != 0;
    IsiOSAnalyticsEnabled = (flags & 0x10) != 0;
    ORVANE_ASSIGN_OR_RETURN(RegularSnapshotInterval, reader.ReadI32("regular snapshot interval"));
    ORVANE_ASSIGN_OR_RETURN(RegularSnapshotEventID, reader.ReadI32("regular snapshot event id"));

    // Start from an empty map, or parsing into a used object would mix in old events and report
    // their ids as duplicates.
    AllowedEvents_And_AttachedKeys = AllowedEventsMap{};
    ORVANE_ASSIGN_OR_RETURN(auto eventCount, reader.ReadI32("event count"));
    for (std::int32_t e = 0; e < eventCount; ++e) {
        // Taken before the id is read, so a duplicate is reported at the start of its entry.
        const std::size_t entryOffset = reader.position();
        ORVANE_ASSIGN_OR_RETURN(auto eventId, reader.ReadI32("event id"));
        ORVANE_ASSIGN_OR_RETURN(auto keyCount, reader.ReadI32("attached key count"));
        std::vector<std::int32_t>* keys = AllowedEvents_And_AttachedKeys.Add(eventId);
        if (!keys) return MakeError("event id " + std::to_string(eventId) + " is listed twice", entryOffset);
        for (std::int32_t k = 0; k < keyCount; ++k) {
            ORVANE_ASSIGN_OR_RETURN(auto keyId, reader.ReadI32("attached key id"));
            keys->push_back(keyId);
        }
    }
    return Platform::Ok();
}

}  // namespace Orvane::Formats
