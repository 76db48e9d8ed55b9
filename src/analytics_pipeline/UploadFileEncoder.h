// Writes an upload file from its decoded form (the tools' JSON), through the device's own writer.
// Only input that decodes back to itself is accepted: consecutive sequence numbers from the
// first one, record version 1, platform 2, a 36-unit player id, known keys with values their
// encoding keeps as given, and null exactly for keys without a value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "analytics_pipeline/KeysIndices_File.h"
#include "analytics_pipeline/UploadFileDecoder.h"
#include "core/BuildConfig.h"
#include "platform/common/Result.h"

namespace Orvane::Services {

struct UploadEncodeOptions {
    std::filesystem::path output;
    DesBlock key;
    DesBlock iv;
    std::int32_t firstSequenceNumber = 1;
};

// Writes `options.output` (replacing it) and returns the encrypted bytes.
Platform::Result<std::vector<std::uint8_t>> EncodeUploadFile(const DecodedUpload& upload, const KeysIndices_File& keys,
                                                             const UploadEncodeOptions& options);

}  // namespace Orvane::Services
