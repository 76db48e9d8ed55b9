// The upload request without the HTTP around it: a multipart/form-data body holding exactly one
// part, the encrypted upload file, which is decoded and stored in one transaction. The answer is
// 200 only once every snapshot is stored; bad input is 400 with a one-line reason and stores
// nothing. A part whose file name is a player id (36 characters or more, as the device sends
// its push id) must name the player of the file's header. A store that does not answer is 503.
// Each client address may post so many uploads a minute, and bring so many players the store
// has not seen; beyond either it is answered 429 with the seconds to wait. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/formats/KeysIndices_File.h"
#include "orvane/platform/crypto/DesBlock.h"
#include "server/http/AddressRateLimit.h"
#include "server/store/SnapshotStorage.h"
#include "server/store/UploadAnswers.h"

namespace Orvane::Server {

// The answer of every request the store could not take because it does not answer (503).
inline constexpr const char* kStoreUnavailable = "the snapshot store does not answer; send the file again later";

struct UploadReply {
    int status = 0;
    std::string message;        // one line, no line break
    std::string playerId;       // from the file's header, when it decoded
    int retryAfterSeconds = 0;  // for a 429: when the address may try again
    // How the answer is counted per hour: an accepted upload is counted by the store with the
    // upload itself, the others by the caller before answering (UploadTally).
    UploadAnswer answer = UploadAnswer::Refused;
};

// Per client address, a minute's worth of each (token buckets); 0: no limit.
struct UploadLimits {
    std::size_t uploadsPerMinute = 0;
    std::size_t newPlayersPerMinute = 0;
};

// The uploads answered 429 since the server started, by the limit they met.
struct LimitedUploads {
    std::int64_t uploads = 0;
    std::int64_t newPlayers = 0;
};

class UploadEndpoint {
public:
    UploadEndpoint(const Formats::KeysIndices_File& keys, SnapshotStorage& store, const Platform::DesBlock& key,
                   const Platform::DesBlock& iv, UploadLimits limits = {})
        : keys_(keys),
          store_(store),
          key_(key),
          iv_(iv),
          uploadRate_(limits.uploadsPerMinute),
          newPlayerRate_(limits.newPlayersPerMinute) {}

    // Keeps the served keys file (its bytes) in the store and takes every keys file the store
    // keeps as the ones uploads are decoded with; called once before uploads arrive. Until then
    // uploads are decoded with the served keys file alone and stored without their plain bytes.
    Platform::Status KeepServedKeysFile(const std::vector<std::uint8_t>& keysBytes);

    // `clientAddress` is whose buckets the upload spends.
    UploadReply Handle(std::string_view contentType, std::string_view body,
                       const std::string& clientAddress = {}) const;

    LimitedUploads Limited() const { return {limitedUploads_.load(), limitedNewPlayers_.load()}; }

    // Whether the store failed the last upload it was given (disk full, the files locked), in the
    // last kWriteFailureMemory: a load balancer then sends the uploads elsewhere for a while.
    static constexpr std::chrono::seconds kWriteFailureMemory{10};
    bool WriteFailing() const;

private:
    KeptKeysFiles keysFiles_;  // newest first
    const Formats::KeysIndices_File& keys_;
    SnapshotStorage& store_;
    Platform::DesBlock key_;
    Platform::DesBlock iv_;
    mutable AddressRateLimit uploadRate_;
    mutable AddressRateLimit newPlayerRate_;
    mutable std::atomic<std::int64_t> limitedUploads_{0};
    mutable std::atomic<std::int64_t> limitedNewPlayers_{0};
    mutable std::atomic<std::int64_t> writeFailedAtMs_{0};  // steady clock; 0: the last write went through
};

}  // namespace Orvane::Server
