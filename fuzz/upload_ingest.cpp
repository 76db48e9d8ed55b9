// libFuzzer target for the server's ingest path: a decrypted upload stream (header and records)
// to the rows the store keeps, then the stored key values back to the snapshots endpoint's
// JSON. Any input must give a clean error or rows whose stored form parses back, and the ingest,
// which checks and writes each record as it reads it, must agree with reading the whole upload
// first and checking it after: the same refusal, or the same rows.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

#include "server/ingest/UploadIngest.h"
#include "server/ingest/UploadRules.h"
#include "server/read/ApiJson.h"
#include "server/store/KeyValuesJson.h"
#include "server/store/SnapshotStorage.h"

namespace {

using namespace Orvane;

// One key of every encoding for event 58 (ids 1..10 by type code 0..9), and id 5 again for
// event 59 with another encoding, so the per-event choice of a key is exercised.
Formats::KeysIndices_File FuzzKeys() {
    std::vector<Formats::KeyInfoPtr> keys;
    for (int type = 0; type <= 9; ++type) {
        keys.push_back(std::make_shared<const Formats::KeyInfo>(
            Formats::KeyInfo{.ID = type + 1, .Name = "k", .EventID = 58, .ValueTypeID = type}));
    }
    keys.push_back(std::make_shared<const Formats::KeyInfo>(
        Formats::KeyInfo{.ID = 5, .Name = "other", .EventID = 59, .ValueTypeID = 9}));
    return Formats::KeysIndices_File(0, std::move(keys));
}

// The refusal of a whole decoded upload, or Ok.
Platform::Status RefusalOf(const Platform::Result<Formats::DecodedUpload>& upload,
                           const Formats::KeysIndices_File& keys) {
    if (!upload) return Platform::MakeError("the upload file is malformed: " + upload.error().Describe());
    auto kept = Server::UploadRules::CheckHeader(upload->version);
    for (std::size_t i = 0; kept && i < upload->snapshots.size(); ++i) {
        kept = Server::UploadRules::CheckRecord(i, upload->snapshots[i], keys);
    }
    if (!kept) return Platform::MakeError("the upload file is damaged: " + kept.error().message);
    return Platform::Ok();
}

void AgreesWithTheWholeUpload(const Platform::Result<Server::UploadBatch>& batch,
                              const Platform::Result<Formats::DecodedUpload>& upload,
                              const Formats::KeysIndices_File& keys) {
    const Platform::Status refusal = RefusalOf(upload, keys);
    if (!refusal || !batch) {
        if (refusal || batch || refusal.error().Describe() != batch.error().Describe()) std::abort();
        return;
    }
    if (batch->playerId != upload->playerId || batch->records.size() != upload->snapshots.size()) std::abort();
    for (std::size_t i = 0; i < batch->records.size(); ++i) {
        const Server::SnapshotRecord& row = batch->records[i];
        const Formats::DecodedSnapshot& snapshot = upload->snapshots[i];
        if (row.seq != snapshot.seq || row.version != snapshot.version || row.eventId != snapshot.eventId ||
            row.platform != snapshot.platform || row.timeMs != snapshot.timeMs ||
            row.keysJson != Server::KeyValuesJson::ToStored(snapshot.keys) || row.digest.size() != 64) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Formats::KeysIndices_File keys = FuzzKeys();
    const std::span<const std::uint8_t> plain(data, size);
    auto batch = Server::UploadIngest::FromPlain(plain, keys);
    AgreesWithTheWholeUpload(batch, Formats::DecodeUploadPlain(plain, keys), keys);
    if (!batch) return 0;
    for (const auto& record : batch->records) {
        if (Server::KeyValuesJson::ToApi(record.keysJson).is_null()) std::abort();  // stored form must parse back
    }
    const std::string text = Server::ApiJson::Text(
        Server::ApiJson::Snapshots(batch->playerId, Server::SnapshotPage{batch->records, std::nullopt}));
    if (text.empty()) std::abort();
    return 0;
}
