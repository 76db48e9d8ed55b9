// One upload row as it is built: the key set and records blob of the records it holds, and
// their sequence range.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "server/store/UploadRowFormat.h"

namespace Orvane::Server {

struct RowBuilder {
    std::vector<std::uint8_t> keySet;
    std::vector<std::uint8_t> records;
    std::int64_t firstSeq = std::numeric_limits<std::int64_t>::max();
    std::int64_t lastSeq = std::numeric_limits<std::int64_t>::min();
    std::size_t count = 0;

    void Add(const RowEntry& entry) {
        UploadRowFormat::AppendEntry(keySet, entry);
        Count(entry.seq);
    }
    void AddSha256(std::int64_t seq, std::uint32_t length, const UploadRowFormat::Sha256& digest) {
        UploadRowFormat::AppendSha256Entry(keySet, seq, length, digest);
        Count(seq);
    }

private:
    void Count(std::int64_t seq) {
        firstSeq = std::min(firstSeq, seq);
        lastSeq = std::max(lastSeq, seq);
        ++count;
    }
};

}  // namespace Orvane::Server
