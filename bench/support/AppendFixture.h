// What the upload-file benchmarks append to, with the bench key and iv: the upload file sizes
// under test, one small snapshot, and a file of a size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchKey.h"
#include "orvane/analytics_pipeline/Analytics_File.h"
#include "orvane/platform/crypto/DesCbc.h"

namespace Orvane::Bench {

inline const std::string kPlayerId = "0123456789abcdef0123456789abcdef0123";
inline const std::size_t kSizes[] = {1024, 50 * 1024, 150 * 1024};

// A flag and an integer for event 58.
inline Formats::Analytics_Snapshot OneSnapshot() {
    static const Formats::KeyInfoPtr flag =
        std::make_shared<const Formats::KeyInfo>(Formats::KeyInfo{.ID = 1, .EventID = 58, .ValueTypeID = 1});
    static const Formats::KeyInfoPtr score =
        std::make_shared<const Formats::KeyInfo>(Formats::KeyInfo{.ID = 2, .EventID = 58, .ValueTypeID = 5});
    Formats::Analytics_Snapshot snapshot;
    snapshot.EventID = 58;
    snapshot.KeysValues.Add(flag, Platform::Value{true});
    snapshot.KeysValues.Add(score, Platform::Value{std::int32_t{1234}});
    return snapshot;
}

// A plain stream of `size` bytes, a header and filler, encrypted.
inline std::vector<std::uint8_t> EncryptedFile(std::size_t size) {
    std::vector<std::uint8_t> plain = *Services::Analytics_File::Header(kPlayerId);
    plain.resize(size, 0x5A);
    return *Platform::DesCbc::Encrypt(plain, kKey, kIv);
}

}  // namespace Orvane::Bench
