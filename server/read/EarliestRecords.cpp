/*
 * Collects a light entry per record from upload rows and cuts the collection back to the earliest
 * ones as it grows. Rows may be added in any order, since the final cut compares everything still
 * kept.
 */
#include "server/read/EarliestRecords.h"

#include <algorithm>
#include <tuple>

#include "server/store/UploadRowFormat.h"

namespace Orvane::Server {

Platform::Status EarliestRecords::AddUpload(std::int64_t uploadId, bool plain, std::span<const std::uint8_t> keySet,
                                            std::span<const std::uint8_t> blob) {
    ORVANE_ASSIGN_OR_RETURN(const auto entries, UploadRowFormat::ReadEntries(keySet));
    std::vector<std::uint8_t> unpacked;
    ORVANE_ASSIGN_OR_RETURN(const auto records, UploadRowFormat::Records(entries, blob, unpacked));
    ORVANE_ASSIGN_OR_RETURN(const auto offsets, UploadRowFormat::Offsets(entries, records.size()));
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const RowEntry& entry = entries[e];
        kept_.push_back(Timed{UploadRowFormat::TimeOf(plain, records.subspan(offsets[e], entry.length)), entry.seq,
                              UploadRowFormat::DigestText(entry.digestKey), uploadId, e});
    }
    // Trimming waits until the list is well over four times the page, so its cost is spread over
    // many records: with 50 rows it first happens at 204.
    if (kept_.size() / 4 > rows_) KeepFirst();
    return Platform::Ok();
}

void EarliestRecords::KeepFirst() {
    if (kept_.size() <= rows_) return;
    const auto earlier = [](const Timed& a, const Timed& b) {
        return std::tie(a.timeMs, a.seq, a.digest) < std::tie(b.timeMs, b.seq, b.digest);
    };
    // Only puts the earliest rows_ entries in front, in no particular order, which is cheaper than
    // a full sort.
    std::nth_element(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(rows_ - 1), kept_.end(), earlier);
    kept_.resize(rows_);
}

std::map<std::int64_t, std::vector<std::size_t>> EarliestRecords::ByUpload() {
    KeepFirst();
    std::map<std::int64_t, std::vector<std::size_t>> wanted;
    for (const Timed& timed : kept_) wanted[timed.uploadId].push_back(timed.entry);
    // The cut left the entries unordered, so each upload's positions are sorted back into row
    // order.
    for (auto& upload : wanted) std::sort(upload.second.begin(), upload.second.end());
    return wanted;
}

}  // namespace Orvane::Server
