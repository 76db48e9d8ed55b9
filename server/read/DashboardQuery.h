// What a dashboard address asks for: from=YYYY-MM-DD, to=YYYY-MM-DD, version=V and os=O (each
// may be left out), and for a table's CSV format=csv with table=NAME. Anything that does not
// read is refused with a plain-text reason before a store is asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/platform/common/Result.h"
#include "server/http/HttpMessage.h"
#include "server/read/DashboardFilter.h"

namespace Orvane::Server {

struct DashboardQuery {
    static constexpr std::int64_t kLongestRangeDays = 731;  // two years, ends included
    static constexpr std::size_t kLongestName = 64;         // of a version or an OS

    DashboardFilter filter;
    std::string fromText;  // as asked; empty when not
    std::string toText;
    bool csv = false;
    std::string table;  // with csv

    static Platform::Result<DashboardQuery> Parse(const HttpRequest& request);

    // The filter as asked, as query parameters for a link ("from=...&to=..."; empty for none).
    std::string FilterParameters() const;
};

// Days from the time base (2018-11-20) of a "YYYY-MM-DD" date; nullopt when it is not one.
std::optional<std::int64_t> DayFromText(std::string_view text);
// "2018-11-20" for day 0.
std::string DayText(std::int64_t daysFromBase);
// A query parameter's value, percent-encoded.
std::string QueryValue(std::string_view text);

}  // namespace Orvane::Server
