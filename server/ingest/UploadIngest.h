// Turns one upload file into the rows the snapshot store keeps: decrypts it, splits it into its
// header and records with the keys-indices file the devices record with, and renders each
// snapshot's key values as the JSON the database holds. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <span>

#include "orvane/formats/KeysIndices_File.h"
#include "orvane/formats/UploadFileDecoder.h"
#include "orvane/platform/common/Result.h"
#include "server/store/KeptKeysFile.h"
#include "server/store/SnapshotRecord.h"

namespace Orvane::Server {

class UploadIngest {
public:
    // The encrypted file as the device sent it. A file that does not decrypt, or whose plain
    // stream is truncated or malformed, is an error naming the fault; nothing is half-read.
    static Platform::Result<UploadBatch> FromEncrypted(std::span<const std::uint8_t> encrypted,
                                                       const Services::KeysIndices_File& keys,
                                                       const Services::DesBlock& key, const Services::DesBlock& iv);

    // The decrypted plain stream (header and records). A stream that decodes but breaks one of
    // the fixed values of the format (UploadRules) is refused as damaged. One record per snapshot,
    // its key values as KeyValuesJson's stored form and the digest of its plain bytes.
    static Platform::Result<UploadBatch> FromPlain(std::span<const std::uint8_t> plain,
                                                   const Services::KeysIndices_File& keys);

    // The same with every keys file the server has served, newest first: the file is decoded
    // with the first one its records are valid under, which the batch names, and the batch keeps
    // the records' plain bytes (and their key values in the stored form only when `keyValues`).
    // Refused with the newest file's reason when none fits.
    static Platform::Result<UploadBatch> FromEncrypted(std::span<const std::uint8_t> encrypted,
                                                       const KeptKeysFiles& keysFiles, const Services::DesBlock& key,
                                                       const Services::DesBlock& iv, bool keyValues = true);
    static Platform::Result<UploadBatch> FromPlain(std::span<const std::uint8_t> plain, const KeptKeysFiles& keysFiles,
                                                   bool keyValues = true);
};

}  // namespace Orvane::Server
