/*
 * Answers every decoding request with the same error and reads none of its arguments, so a caller
 * gets neither bytes nor snapshots and has to take its failure path.
 */
#include "analytics_pipeline/UploadFileDecoder.h"

namespace Orvane::Services {

using Platform::MakeError;
using Platform::Result;

Result<std::vector<std::uint8_t>> DecryptUploadFile(std::span<const std::uint8_t>, const DesBlock&, const DesBlock&) {
    return MakeError("upload decoding is not available yet");
}

Result<DecodedUpload> DecodeUploadPlain(std::span<const std::uint8_t>, const KeysIndices_File&) {
    return MakeError("upload decoding is not available yet");
}

Result<DecodedUpload> DecodeUploadFile(std::span<const std::uint8_t>, const KeysIndices_File&, const DesBlock&,
                                       const DesBlock&) {
    return MakeError("upload decoding is not available yet");
}

}  // namespace Orvane::Services
