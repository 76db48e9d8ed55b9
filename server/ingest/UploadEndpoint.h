// The upload request without the HTTP around it: a multipart/form-data body holding exactly one
// part, the encrypted upload file, which is decoded and stored in one transaction. The answer is
// 200 only once every snapshot is stored; bad input is 400 with a one-line reason and stores
// nothing. A part whose file name is a player id (36 characters or more, as the device sends
// its push id) must name the player of the file's header. A store that does not answer is 503.
// Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/formats/KeysIndices_File.h"
#include "orvane/platform/crypto/DesBlock.h"
#include "server/store/SnapshotStorage.h"

namespace Orvane::Server {

// The answer of every request the store could not take because it does not answer (503).
inline constexpr const char* kStoreUnavailable = "the snapshot store does not answer; send the file again later";

struct UploadReply {
    int status = 0;
    std::string message;   // one line, no line break
    std::string playerId;  // from the file's header, when it decoded
};

class UploadEndpoint {
public:
    UploadEndpoint(const Services::KeysIndices_File& keys, SnapshotStorage& store, const Platform::DesBlock& key,
                   const Platform::DesBlock& iv)
        : keys_(keys), store_(store), key_(key), iv_(iv) {}

    // Keeps the served keys file (its bytes) in the store and takes every keys file the store
    // keeps as the ones uploads are decoded with; called once before uploads arrive. Until then
    // uploads are decoded with the served keys file alone and stored without their plain bytes.
    Platform::Status KeepServedKeysFile(const std::vector<std::uint8_t>& keysBytes);

    UploadReply Handle(std::string_view contentType, std::string_view body) const;

private:
    KeptKeysFiles keysFiles_;  // newest first
    const Services::KeysIndices_File& keys_;
    SnapshotStorage& store_;
    Platform::DesBlock key_;
    Platform::DesBlock iv_;
};

}  // namespace Orvane::Server
