// The read side's pages as HTML, from figures already counted: the dashboard (the filter, totals,
// players per day, session lengths, retention, uploads per hour, the level funnel, the ad
// placements, the events and their keys, and what each figure means), the login form and a
// message page. Every number is in the markup, so the pages read without script; charts are
// inline SVG. Outside text is always escaped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "server/read/DashboardFigures.h"
#include "server/read/DashboardQuery.h"
#include "server/read/KeyCatalog.h"
#include "server/store/UploadAnswers.h"

namespace Orvane::Server {

class DashboardPages {
public:
    // The rows a table whose keys come from the devices shows at most; the rest are summed into
    // one "others" row (ShownRows.h). The versions and OSes offered in the filter, and the hours
    // of uploads listed (the latest ones; the earlier summed in one row), are capped alike.
    static constexpr std::size_t kShownPlacements = 50;
    static constexpr std::size_t kShownRefusals = 50;
    static constexpr std::size_t kShownLevels = 200;
    static constexpr std::size_t kShownChoices = 50;
    static constexpr std::size_t kShownHours = 7 * 24;

    static std::string Overview(const DashboardFigures& figures, const std::map<std::int64_t, HourFigures>& uploads,
                                const KeyCatalog& catalog, const DashboardQuery& query);
    // The form that posts the token; `problem` (plain text) is shown above it when not empty.
    static std::string Login(std::string_view problem);
    // A page that only says what went wrong (plain text), with a way back to the dashboard.
    static std::string Message(std::string_view title, std::string_view text);

    // "2018-11-20" for day 0 of the snapshots' time base.
    static std::string DayText(std::int64_t daysFromBase);
    // "2026-12-24 15:00" for hours since 1970-01-01 00:00 UTC.
    static std::string HourText(std::int64_t hoursSinceEpoch);
};

}  // namespace Orvane::Server
