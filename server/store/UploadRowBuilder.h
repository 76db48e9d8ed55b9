// One upload row as it is built: the key set and records blob of the records it holds, and
// their sequence range.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "orvane/platform/common/Result.h"
#include "server/store/SnapshotRecord.h"
#include "server/store/UploadRowFormat.h"

namespace Orvane::Server {

struct RowBuilder {
    std::vector<std::uint8_t> keySet;
    std::vector<std::uint8_t> records;
    std::vector<std::uint32_t> lengths;  // of each record in `records`, in order
    std::int64_t firstSeq = std::numeric_limits<std::int64_t>::max();
    std::int64_t lastSeq = std::numeric_limits<std::int64_t>::min();
    std::size_t count = 0;

    void Add(const RowEntry& entry) {
        UploadRowFormat::AppendEntry(keySet, entry);
        Count(entry.seq, entry.length);
    }
    void AddSha256(std::int64_t seq, std::uint32_t length, const UploadRowFormat::Sha256& digest) {
        UploadRowFormat::AppendSha256Entry(keySet, seq, length, digest);
        Count(seq, length);
    }

    // Appends one record of `batch` and its key: its plain bytes when the row keeps them (an error
    // when they lie outside the upload), else its stored form. The key is `sha256` when the
    // digest is one, else `digestKey`.
    Platform::Status AddRecord(const UploadBatch& batch, const SnapshotRecord& record, bool plain,
                               const UploadRowFormat::Sha256* sha256, std::string digestKey) {
        std::uint32_t length = 0;
        if (plain) {
            if (std::size_t{record.plainOffset} + record.plainLength > batch.plain.size()) {
                return Platform::MakeError("a record's bytes lie outside its upload");
            }
            const auto* bytes = batch.plain.data() + record.plainOffset;
            records.insert(records.end(), bytes, bytes + record.plainLength);
            length = record.plainLength;
        } else {
            const std::size_t before = records.size();
            UploadRowFormat::AppendStoredForm(records, record);
            length = static_cast<std::uint32_t>(records.size() - before);
        }
        if (sha256) {
            AddSha256(record.seq, length, *sha256);
        } else {
            Add(RowEntry{record.seq, length, std::move(digestKey)});
        }
        return Platform::Ok();
    }

private:
    void Count(std::int64_t seq, std::uint32_t length) {
        lengths.push_back(length);
        firstSeq = std::min(firstSeq, seq);
        lastSeq = std::max(lastSeq, seq);
        ++count;
    }
};

}  // namespace Orvane::Server
