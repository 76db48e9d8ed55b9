#include "server/ingest/UploadIngest.h"

#include <optional>

#include "server/ingest/RecordDigest.h"
#include "server/ingest/UploadRules.h"
#include "server/store/KeyValuesJson.h"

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
    UploadBatch batch;
    RecordDigester digester;
    std::string keysScratch;
    // The first broken rule of a record. A malformed stream is the stronger fault, so the rest is
    // still read, and the broken rule is told only when the whole stream decodes.
    std::optional<Platform::Error> broken;
    auto upload = Services::VisitUploadPlain(
        plain, keys, [&](Services::DecodedSnapshot& snapshot, std::span<const std::uint8_t> recordBytes) {
            if (broken) return;
            // Until a rule is broken every record read is in the batch: its count is this one's index.
            if (auto kept = UploadRules::CheckRecord(batch.records.size(), snapshot, keys); !kept) {
                broken = kept.error();
                return;
            }
            batch.records.push_back(SnapshotRecord{snapshot.seq, snapshot.version, snapshot.eventId, snapshot.platform,
                                                   snapshot.timeMs, KeyValuesJson::ToStored(snapshot.keys, keysScratch),
                                                   digester.Of(recordBytes)});
        });
    if (!upload) return Platform::MakeError("the upload file is malformed: " + upload.error().Describe());
    if (auto kept = UploadRules::CheckHeader(upload->version); !kept) broken = kept.error();
    if (broken) return Platform::MakeError("the upload file is damaged: " + broken->message);
    batch.playerId = std::move(upload->playerId);
    return batch;
}

}  // namespace Orvane::Server
