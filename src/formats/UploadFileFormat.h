// The plain stream of the analytics upload file: a 73-byte header (format version, then the
// push player id as 36 UTF-16LE code units), then snapshot records back to back. A record is
// the sequence number (32 bits), the record version, the event id's low 16 bits and the platform
// byte, then a bit-packed run: the time in ms from the base date (41 bits), the key count (8
// bits) and the first key record, padded to a byte; the other key records follow whole.
// The device's writer and the readers and encoder of the tools and the server share it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvane/formats/Analytics_Snapshot.h"
#include "orvane/formats/DateTime.h"
#include "orvane/platform/common/Result.h"

namespace Orvane::Formats {

struct UploadFileFormat {
    static constexpr std::uint8_t FORMAT_VERSION = 2;
    static constexpr std::size_t PLAYER_ID_UNITS = 36;  // UTF-16 code units in the header
    static constexpr std::size_t HEADER_LENGTH = 1 + 2 * PLAYER_ID_UNITS;
    static constexpr std::size_t MAX_PLAIN_LENGTH = 200000;

    // Origin of snapshot times: 2018-11-20 00:00:00.
    static DateTime BASE_DATE_TIME();

    // The 73-byte header for a player id; fails when it has fewer than 36 UTF-16 code units.
    static Platform::Result<std::vector<std::uint8_t>> Header(const std::string& playerId);

    // One snapshot's record with the given sequence number; an empty vector when no key of the
    // snapshot can be encoded. Keys that cannot be encoded are left out; at most 255 key records.
    static std::vector<std::uint8_t> SnapshotRecord(const Analytics_Snapshot& snapshot, std::int32_t sequenceNumber);

    // The number after a record's: the counter wraps from the largest 32-bit number to the smallest.
    static std::int32_t NextSequenceNumber(std::int32_t current) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(current) + 1u);
    }

    // Milliseconds from BASE_DATE_TIME, 100-ns ticks rounded to the nearest ms, halves to even.
    static std::int64_t MillisecondsFromBase(DateTime time);
};

}  // namespace Orvane::Formats
