// The fixed values every upload file carries (format version, record version, platform, the
// server event ids of the snapshot events), checked before anything of an upload is stored: a
// file that breaks one is damaged or forged, and storing it would add phantom players and rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvane/formats/UploadFileDecoder.h"
#include "orvane/platform/common/Result.h"

namespace Orvane::Server {

class UploadRules {
public:
    static constexpr std::int32_t kFormatVersion = 2;
    static constexpr std::int32_t kRecordVersion = 1;
    static constexpr std::int32_t kPlatform = 2;  // the Android build

    // The server ids of the snapshot events (50 to 73, and 80), or 0 for a manually recorded key.
    static bool IsSnapshotEventId(std::int32_t eventId);

    // The broken rule, naming the record; Ok when it keeps them all. An upload is checked as it is
    // read: its header's format version, and each record with its `index` (from 0) in the upload.
    static Platform::Status CheckHeader(std::int32_t formatVersion);
    static Platform::Status CheckRecord(std::size_t index, const Services::DecodedSnapshot& snapshot);
};

}  // namespace Orvane::Server
