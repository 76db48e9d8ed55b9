/*
 * Gives the scanning sources one event list, one time order and one way to merge parts, so that
 * results gathered from several parts come out in a single order.
 */
#include "server/read/ScanParts.h"

#include <algorithm>
#include <tuple>

#include "orvane/formats/AnalyticsEvents.h"

namespace Orvane::Server {

const std::vector<std::int32_t>& KeyedEventIds() {
    using Event = Services::AnalyticsEvents;
    // Built once on first use; the returned reference stays valid afterwards.
    static const std::vector<std::int32_t> ids = [] {
        std::vector<std::int32_t> events;
        for (Event event : {Event::Session_Start, Event::Session_End, Event::Level_Started, Event::Level_Finished,
                            Event::Level_Restarted, Event::Ad_Watched, Event::No_Ad}) {
            events.push_back(Services::ServerEventId(event));
        }
        return events;
    }();
    return ids;
}

bool EarlierInTime(const SnapshotRecord& a, const SnapshotRecord& b) {
    return std::tie(a.timeMs, a.seq, a.digest) < std::tie(b.timeMs, b.seq, b.digest);
}

void KeepPage(std::vector<SnapshotRecord>& records, std::size_t offset, std::size_t limit) {
    std::stable_sort(records.begin(), records.end(), EarlierInTime);
    // Checked first, as erasing past the end is undefined. With five records, offset 2 and limit 2
    // keep the third and fourth.
    if (offset >= records.size()) {
        records.clear();
        return;
    }
    records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(offset));
    if (records.size() > limit) records.resize(limit);
}

std::vector<std::string> MergeIds(const std::vector<std::vector<std::string>>& parts, std::size_t limit, bool& more) {
    std::vector<std::string> ids;
    for (const auto& part : parts) ids.insert(ids.end(), part.begin(), part.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // Counted after duplicates go: {a, c} and {a, b} with limit 2 give {a, b} and more = true. A
    // part cut to exactly limit ids cannot reveal that it had more.
    more = ids.size() > limit;
    if (more) ids.resize(limit);
    return ids;
}

}  // namespace Orvane::Server
