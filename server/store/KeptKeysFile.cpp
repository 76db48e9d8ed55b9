/*
 * Turns the bytes of a keys file into a shared, read-only record with its id, and orders such
 * records.
 */
#include "server/store/KeptKeysFile.h"

#include <algorithm>

namespace Orvane::Server {

Platform::Result<std::shared_ptr<const KeptKeysFile>> KeptKeysFile::FromBytes(std::vector<std::uint8_t> bytes) {
    ORVANE_ASSIGN_OR_RETURN(auto keys, Services::KeysIndices_File::Parse(bytes));
    std::uint64_t hash = 14695981039346656037ull;
    // Hashed before the bytes are moved into the record; the same version with other bytes gets
    // another id.
    for (std::uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
    auto kept = std::make_shared<KeptKeysFile>();
    kept->id = KeysFileId{keys.TimeStampTicks(), static_cast<std::int64_t>(hash)};
    kept->bytes = std::move(bytes);
    kept->keys = std::move(keys);
    // Built from the record's own keys, so they must be in place first.
    kept->factKeys = FactKeys(kept->keys);
    return std::shared_ptr<const KeptKeysFile>(std::move(kept));
}

void SortNewestFirst(KeptKeysFiles& files) {
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a->id > b->id; });
}

}  // namespace Orvane::Server
