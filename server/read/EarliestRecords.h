// A player's first records in time order (then seq, digest), gathered from its upload rows' key
// sets and fixed fields without decoding them, so that only the records of a page are decoded
// afterwards. At most a few times the page's size is held at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "orvane/platform/common/Result.h"

namespace Orvane::Server {

class EarliestRecords {
public:
    explicit EarliestRecords(std::size_t rows) : rows_(rows) {}

    // Every record of one upload row: its id, whether its records are plain bytes, its key set
    // and its records blob, packed or not. An error when the key set does not fit the records.
    Platform::Status AddUpload(std::int64_t uploadId, bool plain, std::span<const std::uint8_t> keySet,
                               std::span<const std::uint8_t> records);
    // The first `rows` records: for each upload that holds some, their entries in the row, in order.
    std::map<std::int64_t, std::vector<std::size_t>> ByUpload();

private:
    struct Timed {
        std::int64_t timeMs;
        std::int64_t seq;
        std::string digest;
        std::int64_t uploadId;
        std::size_t entry;
    };
    void KeepFirst();

    std::size_t rows_;
    std::vector<Timed> kept_;
};

}  // namespace Orvane::Server
