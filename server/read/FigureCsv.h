// The dashboard's tables as CSV (RFC 4180: comma-separated, CRLF line ends, a field quoted when it
// holds a comma, a quote or a line break), one header line first. A text field a device wrote that
// begins with = + - @ or a tab is written after a ' so a spreadsheet opening the file does not
// run it as a formula.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/read/DashboardFigures.h"

namespace Orvane::Server {

class FigureCsv {
public:
    // The table of that name (daily, retention, levels, placements, refusals); nullopt for another.
    static std::optional<std::string> Table(std::string_view name, const DashboardFigures& figures);

    // day,active,new,sessions,session_seconds,snapshots
    static std::string Daily(const DashboardFigures& figures);
    // cohort_day,installs,d1,d7,d14,d30
    static std::string Retention(const DashboardFigures& figures);
    // level,players_started,players_won,attempts,wins,losses,restarts (level empty: none)
    static std::string Levels(const DashboardFigures& figures);
    // placement,watched,refused
    static std::string Placements(const DashboardFigures& figures);
    // placement,reason,refused
    static std::string Refusals(const DashboardFigures& figures);

    // One text field, quoted and defused as above.
    static std::string Text(std::string_view text);
};

}  // namespace Orvane::Server
