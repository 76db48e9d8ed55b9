// Writes an upload file from its decoded form (the tools' JSON), with the device's own record
// encoding and cipher: the file the device would start with these records.
// Only input that decodes back to itself is accepted: consecutive sequence numbers from the
// first one (wrapping as the device's counter does), record version 1, platform 2, a 36-unit
// player id, known keys, null exactly for keys without a value, and values that `upload decode`
// prints back as given. The records are decoded again before anything is written and compared
// with the input as JSON values, numbers by their exact value (3 and 3.0 are one number), so a
// value the encoding would round, convert or cut is refused: 1.5, true or "12" for an Integer
// key, 0.1 for a Float key (it would read back as 0.10000000149011612), 16 for a 4-bit key.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "orvane/formats/KeysIndices_File.h"
#include "orvane/formats/UploadFileDecoder.h"
#include "orvane/platform/common/Result.h"

namespace Orvane::Formats {

struct UploadEncodeOptions {
    std::filesystem::path output;
    Platform::DesBlock key;
    Platform::DesBlock iv;
    std::int32_t firstSequenceNumber = 1;
};

// Writes `options.output` (replacing it) and returns the encrypted bytes. Refused input leaves
// `options.output` as it was.
Platform::Result<std::vector<std::uint8_t>> EncodeUploadFile(const DecodedUpload& upload, const KeysIndices_File& keys,
                                                             const UploadEncodeOptions& options);

}  // namespace Orvane::Formats
