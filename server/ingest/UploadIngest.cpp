#include "server/ingest/UploadIngest.h"

#include <algorithm>
#include <optional>

#include "server/ingest/RecordDigest.h"
#include "server/ingest/UploadRules.h"
#include "server/store/KeyValuesJson.h"
#include "server/store/UploadRowFormat.h"

namespace Orvane::Server {

Platform::Result<UploadBatch> UploadIngest::FromEncrypted(std::span<const std::uint8_t> encrypted,
                                                          const Formats::KeysIndices_File& keys,
                                                          const Platform::DesBlock& key, const Platform::DesBlock& iv) {
    auto plain = Formats::DecryptUploadFile(encrypted, key, iv);
    if (!plain) return Platform::MakeError("the upload file does not decrypt: " + plain.error().Describe());
    return FromPlain(*plain, keys);
}

namespace {

// The batch of one plain stream decoded with one keys file: each record's key values in their
// stored form, its digest, where its plain bytes sit in `plain` and its facts; with `keySet`,
// the key set of all its records too.
Platform::Result<UploadBatch> Decode(std::span<const std::uint8_t> plain, const Formats::KeysIndices_File& keys,
                                     const FactKeys& factKeys, bool keyValues, bool keySet) {
    UploadBatch batch;
    // Room for the records a device's file usually holds, so the lists are not moved as they
    // grow: a record rarely takes less than this. Larger files grow their lists as they go.
    constexpr std::size_t kUsualRecordBytes = 64;
    constexpr std::size_t kMostReserved = 2048;
    const std::size_t expected = std::min(kMostReserved, plain.size() / kUsualRecordBytes + 1);
    batch.records.reserve(expected);
    batch.facts.reserve(expected);
    if (keySet) batch.keySet.reserve(expected * UploadRowFormat::kSha256EntryBytes);
    RecordDigester digester;
    UploadRowFormat::Sha256 digest;
    std::string keysScratch;
    // The first broken rule of a record. A malformed stream is the stronger fault, so the rest is
    // still read, and the broken rule is told only when the whole stream decodes.
    std::optional<Platform::Error> broken;
    auto upload = Formats::VisitUploadPlain(
        plain, keys, [&](Formats::DecodedSnapshot& snapshot, std::span<const std::uint8_t> recordBytes) {
            if (broken) return;
            // Until a rule is broken every record read is in the batch: its count is this one's index.
            if (auto kept = UploadRules::CheckRecord(batch.records.size(), snapshot, keys); !kept) {
                broken = kept.error();
                return;
            }
            SnapshotRecord record{snapshot.seq,
                                  snapshot.version,
                                  snapshot.eventId,
                                  snapshot.platform,
                                  snapshot.timeMs,
                                  keyValues ? KeyValuesJson::ToStored(snapshot.keys, keysScratch) : std::string{},
                                  digester.Of(recordBytes, digest)};
            record.plainOffset = static_cast<std::uint32_t>(recordBytes.data() - plain.data());
            record.plainLength = static_cast<std::uint32_t>(recordBytes.size());
            if (keySet) UploadRowFormat::AppendSha256Entry(batch.keySet, record.seq, record.plainLength, digest);
            batch.records.push_back(std::move(record));
            batch.facts.push_back(factKeys.Of(snapshot.eventId, snapshot.timeMs, snapshot.keys));
        });
    if (!upload) return Platform::MakeError("the upload file is malformed: " + upload.error().Describe());
    if (auto kept = UploadRules::CheckHeader(upload->version); !kept) broken = kept.error();
    if (broken) return Platform::MakeError("the upload file is damaged: " + broken->message);
    batch.playerId = std::move(upload->playerId);
    return batch;
}

}  // namespace

Platform::Result<UploadBatch> UploadIngest::FromPlain(std::span<const std::uint8_t> plain,
                                                      const Formats::KeysIndices_File& keys) {
    ORVANE_ASSIGN_OR_RETURN(auto batch, Decode(plain, keys, FactKeys(keys), true, false));
    for (auto& record : batch.records) record.plainOffset = record.plainLength = 0;
    return batch;
}

namespace {

// The batch of the first keys file the stream is valid under, without its plain bytes yet.
Platform::Result<UploadBatch> DecodeWithNewestValid(std::span<const std::uint8_t> plain, const KeptKeysFiles& keysFiles,
                                                    bool keyValues) {
    if (keysFiles.empty()) return Platform::MakeError("no keys file to decode the upload with");
    std::optional<Platform::Error> newestRefusal;
    for (const auto& keysFile : keysFiles) {
        auto batch = Decode(plain, keysFile->keys, keysFile->factKeys, keyValues, true);
        if (batch) {
            batch->keysFile = keysFile;
            return batch;
        }
        if (!newestRefusal) newestRefusal = batch.error();
    }
    return *newestRefusal;
}

}  // namespace

Platform::Result<UploadBatch> UploadIngest::FromEncrypted(std::span<const std::uint8_t> encrypted,
                                                          const KeptKeysFiles& keysFiles, const Platform::DesBlock& key,
                                                          const Platform::DesBlock& iv, bool keyValues) {
    auto plain = Formats::DecryptUploadFile(encrypted, key, iv);
    if (!plain) return Platform::MakeError("the upload file does not decrypt: " + plain.error().Describe());
    ORVANE_ASSIGN_OR_RETURN(auto batch, DecodeWithNewestValid(*plain, keysFiles, keyValues));
    batch.plain = std::move(*plain);  // the records' offsets stay valid: the bytes do not move
    return batch;
}

Platform::Result<UploadBatch> UploadIngest::FromPlain(std::span<const std::uint8_t> plain,
                                                      const KeptKeysFiles& keysFiles, bool keyValues) {
    ORVANE_ASSIGN_OR_RETURN(auto batch, DecodeWithNewestValid(plain, keysFiles, keyValues));
    batch.plain.assign(plain.begin(), plain.end());
    return batch;
}

}  // namespace Orvane::Server
