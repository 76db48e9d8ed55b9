// libFuzzer target for the server's ingest path: a decrypted upload stream (header and records)
// to the rows the store keeps, then the stored key values back to the snapshots endpoint's
// JSON. Any input must give a clean error or rows whose stored form parses back.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

#include "server/ApiJson.h"
#include "server/KeyValuesJson.h"
#include "server/UploadIngest.h"
#include "server/store/SnapshotStorage.h"

namespace {

using namespace Orvane;

// One key of every encoding for event 58 (ids 1..10 by type code 0..9), and id 5 again for
// event 59 with another encoding, so the per-event choice of a key is exercised.
Services::KeysIndices_File FuzzKeys() {
    std::vector<Services::KeyInfoPtr> keys;
    for (int type = 0; type <= 9; ++type) {
        keys.push_back(std::make_shared<const Services::KeyInfo>(
            Services::KeyInfo{.ID = type + 1, .Name = "k", .EventID = 58, .ValueTypeID = type}));
    }
    keys.push_back(std::make_shared<const Services::KeyInfo>(
        Services::KeyInfo{.ID = 5, .Name = "other", .EventID = 59, .ValueTypeID = 9}));
    return Services::KeysIndices_File(0, std::move(keys));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Services::KeysIndices_File keys = FuzzKeys();
    auto batch = Server::UploadIngest::FromPlain(std::span<const std::uint8_t>(data, size), keys);
    if (!batch) return 0;
    for (const auto& record : batch->records) {
        if (Server::KeyValuesJson::ToApi(record.keysJson).is_null()) std::abort();  // stored form must parse back
    }
    const std::string text = Server::ApiJson::Text(Server::ApiJson::Snapshots(batch->playerId, Server::SnapshotPage{batch->records, std::nullopt}));
    if (text.empty()) std::abort();
    return 0;
}
