// A keys-indices file the server has served, as the store keeps it: its bytes, named by its
// version (the file's time stamp) and a checksum of the bytes, parsed once. Uploads are decoded
// with the newest kept file their records are valid under, and read back with the same one.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "orvane/formats/KeysIndices_File.h"
#include "orvane/platform/common/Result.h"
#include "server/store/SnapshotFacts.h"

namespace Orvane::Server {

struct KeysFileId {
    std::int64_t version = 0;   // the file's time stamp, in ticks
    std::int64_t checksum = 0;  // FNV-1a (64 bits) of the whole file, as a signed number

    auto operator<=>(const KeysFileId&) const = default;
};

struct KeptKeysFile {
    KeysFileId id;
    std::vector<std::uint8_t> bytes;
    Services::KeysIndices_File keys;
    FactKeys factKeys;  // where the figures' keys sit in this file

    // The file parsed (checksum byte included) and named.
    static Platform::Result<std::shared_ptr<const KeptKeysFile>> FromBytes(std::vector<std::uint8_t> bytes);
};

using KeptKeysFiles = std::vector<std::shared_ptr<const KeptKeysFile>>;

// Newest first: by version, then by checksum, so every server orders the same files alike.
void SortNewestFirst(KeptKeysFiles& files);

}  // namespace Orvane::Server
