// The upload request without the HTTP around it: a multipart/form-data body holding exactly one
// part, the encrypted upload file, which is decoded and stored in one transaction. The answer is
// 200 only once every snapshot is stored; bad input is 400 with a one-line reason and stores
// nothing. A part whose file name is a player id (36 characters or more, as the device sends
// its push id) must name the player of the file's header. A store that does not answer is 503.
// Each client address may post so many uploads a minute, and bring so many players the store
// has not seen; beyond either it is answered 429 with the seconds to wait. A file the endpoint
// has seen stored before (a device sending it again after a lost answer) is answered as the full
// path would answer it, without decrypting and decoding it again (AnsweredUploads). Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/formats/KeysIndices_File.h"
#include "orvane/platform/crypto/DesBlock.h"
#include "server/http/AddressRateLimit.h"
#include "server/ingest/AnsweredUploads.h"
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
    // `rememberedFiles`: how many stored files are remembered to answer their re-sends (0: none).
    UploadEndpoint(const Formats::KeysIndices_File& keys, SnapshotStorage& store, const Platform::DesBlock& key,
                   const Platform::DesBlock& iv, UploadLimits limits = {},
                   std::size_t rememberedFiles = AnsweredUploads::kDefaultEntries)
        : keys_(keys),
          store_(store),
          key_(key),
          iv_(iv),
          uploadRate_(limits.uploadsPerMinute),
          newPlayerRate_(limits.newPlayersPerMinute),
          answered_(rememberedFiles) {}

    // Keeps the served keys file (its bytes) in the store and takes every keys file the store
    // keeps as the ones uploads are decoded with; called once before uploads arrive. Until then
    // uploads are decoded with the served keys file alone and stored without their plain bytes.
    Platform::Status KeepServedKeysFile(const std::vector<std::uint8_t>& keysBytes);

    // `clientAddress` is whose buckets the upload spends.
    UploadReply Handle(std::string_view contentType, std::string_view body,
                       const std::string& clientAddress = {}) const;

    LimitedUploads Limited() const { return {limitedUploads_.load(), limitedNewPlayers_.load()}; }
    // Uploads found among the files remembered stored, and so not decoded again.
    std::int64_t FoundStored() const { return answered_.Found(); }

    // Whether the store failed the last upload it was given (disk full, the files locked), in the
    // last kWriteFailureMemory: a load balancer then sends the uploads elsewhere for a while.
    static constexpr std::chrono::seconds kWriteFailureMemory{10};
    bool WriteFailing() const;

private:
    // The upload decoded and checked the full way, then stored; remembered once stored when its
    // digest is given. `newPlayerChecked`: the new players' limit was already applied to it.
    UploadReply Decode(std::span<const std::uint8_t> file, const std::string& fileName,
                       const std::string& clientAddress, const std::optional<AnsweredUploads::FileDigest>& fileDigest,
                       std::uint64_t connections, bool newPlayerChecked) const;
    // The 429 when the player is new to the store and the address brings too many new players.
    std::optional<UploadReply> OverNewPlayerRate(const std::string& playerId, const std::string& clientAddress) const;
    // Stores the batch and answers it; `records` (when given) is what the answer counts in place
    // of the batch's own, for a file known stored whose batch carries no records. None when the
    // store found such a batch stale.
    std::optional<UploadReply> StoreAndAnswer(UploadBatch batch,
                                              std::optional<std::size_t> records = std::nullopt) const;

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
    mutable AnsweredUploads answered_;
};

}  // namespace Orvane::Server
