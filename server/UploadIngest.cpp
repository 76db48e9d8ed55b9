#include "server/UploadIngest.h"

#include "formats/UploadFileFormat.h"
#include "server/KeyValuesJson.h"
#include "server/RecordDigest.h"
#include "server/UploadRules.h"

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
    std::vector<std::size_t> recordEnds;
    auto upload = Services::DecodeUploadPlain(plain, keys, &recordEnds);
    if (!upload) return Platform::MakeError("the upload file is malformed: " + upload.error().Describe());
    if (auto kept = UploadRules::Check(*upload); !kept) {
        return Platform::MakeError("the upload file is damaged: " + kept.error().message);
    }
    UploadBatch batch = ToBatch(*upload);
    std::size_t start = Services::UploadFileFormat::HEADER_LENGTH;
    for (std::size_t i = 0; i < batch.records.size(); ++i) {
        batch.records[i].digest = RecordDigest::Of(plain.subspan(start, recordEnds[i] - start));
        start = recordEnds[i];
    }
    return batch;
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
