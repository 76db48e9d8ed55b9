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
        firstSeq = std::min(firstSeq, entry.seq);
        lastSeq = std::max(lastSeq, entry.seq);
        ++count;
    }
};

}  // namespace Orvane::Server
