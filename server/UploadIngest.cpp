#include "server/UploadIngest.h"

#include "server/KeyValuesJson.h"

namespace Orvane::Server {

Platform::Result<UploadBatch> UploadIngest::FromEncrypted(std::span<const std::uint8_t> encrypted,
                                                          const Services::KeysIndices_File& keys,
                                                          const Services::DesBlock& key, const Services::DesBlock& iv) {
    auto plain = Services::DecryptUploadFile(encrypted, key, iv);
    if (!plain) return Platform::MakeError("the upload file does not decrypt: " + plain.error().Describe());
    return FromPlain(*plain, keys);
}

Platform::Result<UploadBatch> UploadIngest::FromPlain(std::span<const std::uint8_t> plain,
                                                      const Services::KeysIndices_File& keys) {
    auto upload = Services::DecodeUploadPlain(plain, keys);
    if (!upload) return Platform::MakeError("the upload file is malformed: " + upload.error().Describe());
    return ToBatch(*upload);
}

UploadBatch UploadIngest::ToBatch(const Services::DecodedUpload& upload) {
    UploadBatch batch;
    batch.playerId = upload.playerId;
    batch.records.reserve(upload.snapshots.size());
    for (const auto& snapshot : upload.snapshots) {
        batch.records.push_back(SnapshotRecord{snapshot.seq, snapshot.version, snapshot.eventId, snapshot.platform,
                                               snapshot.timeMs, KeyValuesJson::ToStored(snapshot.keys)});
    }
    return batch;
}

}  // namespace Orvane::Server
