// Picks one page of a player's snapshots out of the player's upload rows, the same way in every
// store. A store reads the rows that can hold records after the cursor in the order of their last
// sequence number and hands each to Take until Full(); then those not yet read whose first
// sequence number is at most LargestSeq(); Finish() gives the page, the records in (seq, digest)
// order, digests compared as the read side shows them. Each row is read once: the key set is
// walked in place and the records' bytes are kept only for rows that hold a candidate, so nothing
// is decoded and no string is made per record until the page is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orvane/platform/common/Result.h"
#include "server/store/KeptKeysFile.h"
#include "server/store/SnapshotStorage.h"
#include "server/store/StoredPage.h"

namespace Orvane::Server {

// One upload row as a store read it.
struct ScannedUpload {
    std::span<const std::uint8_t> keySet;
    std::span<const std::uint8_t> records;  // the records blob, packed or not
    // Whether the row names a keys file (its records are plain bytes); `keysFile` is null when
    // the file it names is not kept, an error only should one of its records be on the page.
    bool namesKeysFile = false;
    std::shared_ptr<const KeptKeysFile> keysFile;
};

class PagePicker {
public:
    PagePicker(const std::optional<SnapshotCursor>& after, std::size_t limit);

    // The sequence number the page starts at: rows whose last one is below it hold nothing of it.
    std::int64_t StartSeq() const { return afterSeq_; }
    Platform::Status Take(const ScannedUpload& upload);
    // More than a page found: the rows still unread matter only up to LargestSeq().
    bool Full() const { return candidates_.size() > limit_; }
    std::int64_t LargestSeq();
    Platform::Result<StoredPage> Finish();

private:
    struct Candidate {
        std::int64_t seq;
        std::uint32_t upload;  // in uploads_
        std::uint32_t offset;  // of its bytes, from its upload's first
        std::uint32_t length;
        std::uint32_t digestOffset;  // in digests_
        std::uint8_t digestLength;
        char digestKind;
    };
    struct KeptUpload {
        std::uint32_t base;  // where its records start in bytes_
        std::shared_ptr<const KeptKeysFile> keysFile;
        // Why its records cannot be shown, or empty.
        const char* fault;
    };

    std::span<const std::uint8_t> DigestOf(const Candidate& c) const {
        return std::span(digests_).subspan(c.digestOffset, c.digestLength);
    }
    // Whether a comes before b: by seq, then by digest as shown.
    bool Before(const Candidate& a, const Candidate& b) const;
    bool AfterCursor(std::int64_t seq, char digestKind, std::span<const std::uint8_t> digest) const;
    // Drops all but the first limit + 1 candidates.
    void KeepFirst();

    std::int64_t afterSeq_;
    // The cursor's digest, as a digest key's kind and bytes; kind 0 (no digest) means after every
    // row of afterSeq_.
    char cursorKind_ = 0;
    std::vector<std::uint8_t> cursorDigest_;
    std::size_t limit_;
    std::vector<Candidate> candidates_;
    std::vector<KeptUpload> uploads_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint8_t> digests_;
    // The lengths of the row being taken, and its records when they are packed.
    std::vector<std::uint32_t> lengths_;
    std::vector<std::uint8_t> unpacked_;
};

}  // namespace Orvane::Server
