// The redo record of the upload file: the encrypted bytes from `offset` to the file's new end,
// saved in the settings (with the sequence counter, in one commit) before those bytes are
// written in place. A write cut short by a crash is finished from it at the next write.
//
// The record names the 8 encrypted bytes just before `offset` and the block that holds the
// start of the file's first record (its sequence number, different in every file), so it is
// applied only to the file it was made for, and only while the file has not grown past it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "orvane/platform/common/Result.h"
#include "orvane/platform/crypto/DesBlock.h"

namespace Orvane::Services {

using Platform::DesBlock;

struct UploadFileRedo {
    static constexpr const char* SETTING_KEY = "AnalyticsFileRedo";
    // That of the file of snapshots waiting for the push player id.
    static constexpr const char* AWAITING_SETTING_KEY = "AnalyticsAwaitingRedo";
    static constexpr std::uint8_t VERSION = 1;

    static constexpr std::size_t IDENTITY_OFFSET = 72;  // the header's last byte and the first record's start

    std::uint32_t offset = 0;  // a whole number of blocks, at least one
    DesBlock before{};         // the encrypted block that ends at `offset`
    DesBlock identity{};       // the encrypted block at IDENTITY_OFFSET
    std::vector<std::uint8_t> tail;

    std::size_t End() const { return offset + tail.size(); }

    // Bytes: version, offset (32-bit little-endian), `before`, `identity`, tail length (32-bit
    // little-endian), tail, then an FNV-1a 32-bit checksum of all that; kept as base64 text.
    std::string Encode() const;
    static Platform::Result<UploadFileRedo> Decode(std::string_view text);

    // The record that makes `encrypted[offset..]` durable; offset >= 8, and the file holds at
    // least its header's blocks.
    static UploadFileRedo Of(std::span<const std::uint8_t> encrypted, std::size_t offset);
};

}  // namespace Orvane::Services
