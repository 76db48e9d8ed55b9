// One page of a player's snapshots as the store read it, before any record is decoded: each
// record's bytes as its upload row holds them (plain bytes to decode with the row's keys file, or
// the stored form of a row taken over from an older store), its sequence number and its digest.
// The snapshots endpoint writes its answer from these straight away; Decoded() gives the same
// page as SnapshotRecords for every other reader.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/platform/common/Result.h"
#include "server/store/KeptKeysFile.h"
#include "server/store/SnapshotStorage.h"

namespace Orvane::Server {

struct StoredPageRecord {
    std::int64_t seq = 0;
    // The keys file the bytes decode with; null for a record in its stored form.
    const KeptKeysFile* keysFile = nullptr;
    std::uint32_t offset = 0;  // of the record's bytes in the page's `bytes`
    std::uint32_t length = 0;
    // 'h' for a SHA-256 (its 32 bytes), 't' for another digest text, 0 for none; the digest's
    // bytes lie in the page's `digests`.
    char digestKind = 0;
    std::uint8_t digestLength = 0;
    std::uint32_t digestOffset = 0;
};

struct StoredPage {
    std::vector<StoredPageRecord> records;  // in (seq, digest) order
    std::optional<SnapshotCursor> next;     // set only when more rows follow this page
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> digests;
    // Keeps every keys file a record points at.
    std::vector<std::shared_ptr<const KeptKeysFile>> keysFiles;

    std::span<const std::uint8_t> BytesOf(const StoredPageRecord& record) const {
        return std::span(bytes).subspan(record.offset, record.length);
    }
    std::span<const std::uint8_t> DigestOf(const StoredPageRecord& record) const {
        return std::span(digests).subspan(record.digestOffset, record.digestLength);
    }
    // The digest as the read side shows it: 64 lowercase hex digits for a SHA-256.
    std::string DigestText(const StoredPageRecord& record) const;

    // Every record decoded, as the read side shows it.
    Platform::Result<SnapshotPage> Decoded() const;
};

}  // namespace Orvane::Server
