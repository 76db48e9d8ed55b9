// What every upload file keeps, checked before anything of it is stored: the fixed values of the
// format (format version, record version, platform, the server event ids of the snapshot
// events), a player id in the form the push service issues, every key declared for its record's
// event in the served keys file, and well-formed text. The format has no checksum; a file that
// breaks one of these is damaged or forged, and storing it would add phantom players and rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include <optional>
#include <string_view>

#include "orvane/formats/KeysIndices_File.h"
#include "orvane/formats/UploadFileDecoder.h"
#include "orvane/platform/common/Result.h"

namespace Orvane::Server {

class UploadRules {
public:
    static constexpr std::int32_t kFormatVersion = 2;
    static constexpr std::int32_t kRecordVersion = 1;
    static constexpr std::int32_t kPlatform = 2;  // the Android build

    static constexpr std::int32_t kBalanceEventId = 51;  // its keys may be attached to any event

    // The server ids of the snapshot events (50 to 73, and 80), or 0 for a manually recorded key.
    static bool IsSnapshotEventId(std::int32_t eventId);

    // The header's player id: the push service's player id, a UUID in its canonical text form
    // (8-4-4-4-12 lowercase hex digits, 36 characters), exactly what the header has room for.
    static Platform::Status CheckPlayerId(std::string_view playerId);

    // The broken rule, naming the record; Ok when it keeps them all. An upload is checked as it is
    // read: its header's format version, and each record with its `index` (from 0) in the upload.
    static Platform::Status CheckHeader(std::int32_t formatVersion);
    // A device numbers its records from 1, one more for each; a counter that went back starts
    // again lower. So a sequence number is positive, and within one file at most kLargestGap above
    // the record before it (`previous`, absent for the first record).
    static constexpr std::int64_t kLargestGap = 100'000;
    static Platform::Status CheckSequence(std::size_t index, std::optional<std::int64_t> previous, std::int64_t seq);
    // A record's keys must each be declared for its event (a balance key for any event, a manual
    // record's key for some event) with the type it was read as; its texts must be well-formed.
    static Platform::Status CheckRecord(std::size_t index, const Formats::DecodedSnapshot& snapshot,
                                        const Formats::KeysIndices_File& keys);
};

}  // namespace Orvane::Server
