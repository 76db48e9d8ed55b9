/*
 * Builds the dashboard, sign-in and message pages as HTML strings. Overview joins one fragment per
 * section, each made by a helper from the same counted figures and query, and HtmlPage::Document
 * wraps the result. The helpers share no changing state, so their order matters only to the reader
 * of the page. Long tables are cut by RowsShown or an hour cap, and what is cut is gathered in a
 * last or first row. Names from snapshots and texts from the query are escaped where they enter
 * the HTML.
 */
#include "server/read/DashboardPages.h"

#include <chrono>
#include <cstdio>
#include <iterator>
#include <limits>
#include <vector>

#include "server/read/HtmlCells.h"
#include "server/read/HtmlPage.h"
#include "server/read/HtmlText.h"
#include "server/read/ShownRows.h"
#include "server/read/SvgChart.h"

namespace Orvane::Server {
namespace {

// Colours keep their sense from chart to chart: green for accepted, won and watched, red for
// refused and lost, grey for over a limit and restarted.
constexpr const char* kBlue = "#4a7ab8";
constexpr const char* kLightBlue = "#9cc0e8";
constexpr const char* kGreen = "#5a9e5a";
constexpr const char* kRed = "#c0504d";
constexpr const char* kGrey = "#9a9a9a";

// A missing level is a key of its own in the funnel, apart from level 0, which is labelled "0".
std::string LevelLabel(const std::optional<std::int64_t>& level) { return level ? std::to_string(*level) : "no level"; }

// For display only; the data-placement attributes keep the empty name itself.
std::string PlacementLabel(const std::string& placement) { return placement.empty() ? "(none)" : placement; }

// One line of the totals table; `id` lets a reader (or a test) find the number.
std::string TotalRow(const char* label, const char* id, const std::string& value) {
    // Only the value is escaped, so `label` and `id` must be fixed texts that are already valid
    // HTML.
    return std::string("<tr><th>") + label + "</th><td id=\"" + id + "\">" + HtmlText::Escape(value) + "</td></tr>";
}

// Carries the page's filter into the export address, so the CSV is asked for under the same filter
// as the table beside it. The question mark is left out when there are no parameters.
std::string CsvLink(const char* table, const DashboardQuery& query) {
    const std::string parameters = query.FilterParameters();
    return " <a class=\"csv\" href=\"/export/" + std::string(table) + ".csv" +
           (parameters.empty() ? "" : "?" + HtmlText::Escape(parameters)) + "\">CSV</a>";
}

struct SessionLengths {
    std::int64_t ended = 0;
    std::int64_t seconds = 0;
    std::int64_t median = 0;  // the lower median
};

// Needs two passes, as the median can be found only once the number of ends is known. With no
// session ends everything stays 0, and Totals shows a dash instead.
SessionLengths LengthsOf(const DashboardFigures& figures) {
    SessionLengths lengths;
    for (const auto& [seconds, count] : figures.sessionLengths) {
        lengths.ended += count;
        lengths.seconds += seconds * count;
    }
    std::int64_t seen = 0;
    for (const auto& [seconds, count] : figures.sessionLengths) {
        seen += count;
        // The map runs from short to long, so the first length that covers half the ends is the
        // lower median. For 10, 20, 30 and 40 s once each, seen is 2 at 20 s and 4 >= 4 stops
        // there. Doubling `seen` avoids halving an odd count: of 5 ends it takes the third, where
        // 5 / 2 would take the second.
        if (seen * 2 >= lengths.ended) {
            lengths.median = seconds;
            break;
        }
    }
    return lengths;
}

std::string Option(const std::string& value, const std::string& chosen) {
    const std::string label = value.empty() ? "(none named)" : value;
    // The raw values are compared; escaping is only for what is written out.
    return "<option value=\"" + HtmlText::Escape(value) + "\"" + (value == chosen ? " selected" : "") + ">" +
           HtmlText::Escape(label) + "</option>";
}

// The first kShownChoices values (and the chosen one) are offered; any other still filters when
// named in the address.
std::string Choice(const char* name, const char* label, const std::set<std::string>& values,
                   const std::string& chosen) {
    // The first option sends an empty value, which DashboardFilter reads as matching every version
    // or OS.
    std::string html =
        std::string("<label>") + label + " <select name=\"" + name + "\"><option value=\"\">any</option>";
    std::size_t offered = 0, more = 0;
    for (const std::string& value : values) {
        // An empty name would send the same value as "any", so it is neither offered nor counted.
        if (value.empty()) continue;
        // A chosen value beyond the cap is still offered, or the list would fall back to "any" and
        // the next Apply would drop the filter. With three values past the cap and one of them
        // chosen, that one is listed and the note says 2 more.
        if (offered < DashboardPages::kShownChoices || value == chosen) {
            html += Option(value, chosen);
            ++offered;
        } else {
            ++more;
        }
    }
    html += "</select></label> ";
    if (more > 0) {
        html += "<small class=\"more-choices\">(" + std::to_string(more) + " more; name one as " + name +
                "= in the address)</small> ";
    }
    return html;
}

// Writes three things: the form itself, links to ready-made day ranges that keep the chosen
// version and OS, and a sentence saying what is shown.
std::string FilterForm(const DashboardFigures& figures, const DashboardQuery& query) {
    std::string html =
        "<form id=\"filter\" method=\"get\" action=\"/\"><label>From <input type=\"date\" name=\"from\" value=\"" +
        HtmlText::Escape(query.fromText) + "\"></label> <label>to <input type=\"date\" name=\"to\" value=\"" +
        HtmlText::Escape(query.toText) + "\"></label> " +
        Choice("version", "Version", figures.span.versions, query.filter.version) +
        Choice("os", "OS", figures.span.oses, query.filter.os) + "<button type=\"submit\">Apply</button></form>";
    // Begins with "&amp;" whenever it is not empty, so it can follow the days of a link directly.
    std::string versionPart;
    if (!query.filter.version.empty())
        versionPart += "&amp;version=" + HtmlText::Escape(QueryValue(query.filter.version));
    // QueryValue comes first, for the address, and Escape second, for the attribute around it; the
    // other way round the entities would themselves be encoded for the address.
    if (!query.filter.os.empty()) versionPart += "&amp;os=" + HtmlText::Escape(QueryValue(query.filter.os));
    // The link to every day has no parameter before the version, so the five characters of "&amp;"
    // are cut: "&amp;version=7" becomes "?version=7".
    html += "<p id=\"ranges\">Every day: <a href=\"/" + (versionPart.empty() ? "" : "?" + versionPart.substr(5)) +
            "\">all</a>";
    // The span ignores the filter, so the links stay the same whichever days are being shown. A
    // store with no snapshots has no last day and gets no links.
    if (figures.span.lastDay) {
        const std::int64_t last = *figures.span.lastDay;
        for (int days : {7, 30, 90}) {
            // Both ends of a range are counted, hence the + 1: with last day 100, "last 7 days"
            // runs from 94 to 100.
            html += " &middot; <a href=\"/?from=" + DayText(last - days + 1) + "&amp;to=" + DayText(last) +
                    versionPart + "\">last " + std::to_string(days) + " days</a>";
        }
        html += " (ending on the last day with data, " + DayText(last) + ")";
    }
    html += "</p>";
    // The four cases read "every day", "up to B", "from A on" and "from A to B". The text is put
    // together unescaped and escaped once as a whole when it is written.
    std::string shown = query.fromText.empty() && query.toText.empty()
                            ? "every day"
                            : (query.fromText.empty()
                                   ? "up to " + query.toText
                                   : "from " + query.fromText + (query.toText.empty() ? " on" : " to " + query.toText));
    shown += query.filter.version.empty() ? ", every version" : ", version " + query.filter.version;
    shown += query.filter.os.empty() ? ", every OS" : ", OS " + query.filter.os;
    return html + "<p id=\"shown\" class=\"note\">Shown: " + HtmlText::Escape(shown) +
           ". Every figure below except the uploads counts snapshots by the device's clock.</p>";
}

// Takes the hours of uploads in full, so the totals also cover those the hourly table folds into
// one row.
std::string Totals(const DashboardFigures& figures, const std::map<std::int64_t, HourFigures>& uploads) {
    HourFigures sum;
    for (const auto& [hour, counts] : uploads) sum += counts;
    // New players can be summed over days, as a player is new on one day only. Active players
    // cannot, since one active on two days would count twice, so the Players row takes
    // figures.players.
    std::int64_t newPlayers = 0, sessions = 0;
    for (const auto& [day, counts] : figures.perDay) {
        newPlayers += counts.newPlayers;
        sessions += counts.sessions;
    }
    const SessionLengths lengths = LengthsOf(figures);
    // The median and mean are worked out only when a session has ended, which also keeps the mean
    // from dividing by zero. It is cut to whole seconds: 100 s over 3 ends gives 33 s.
    const auto n = [](std::int64_t value) { return std::to_string(value); };
    return "<table id=\"totals\">" + TotalRow("Snapshots", "total-snapshots", n(figures.snapshots)) +
           TotalRow("Players", "total-players", n(figures.players)) +
           TotalRow("New players", "total-new", n(newPlayers)) + TotalRow("Sessions", "total-sessions", n(sessions)) +
           TotalRow("Sessions with their end", "total-ended", n(lengths.ended)) +
           TotalRow("Median session", "median-session", lengths.ended ? Duration(lengths.median) : "-") +
           TotalRow("Mean session", "mean-session", lengths.ended ? Duration(lengths.seconds / lengths.ended) : "-") +
           TotalRow("Uploads accepted", "total-uploads-accepted", n(sum.accepted)) +
           TotalRow("Uploads refused", "total-uploads-refused", n(sum.refused)) +
           TotalRow("Uploads over an address's uploads a minute", "total-over-upload-rate", n(sum.overUploadRate)) +
           TotalRow("Uploads over an address's new players a minute", "total-over-new-player-rate",
                    n(sum.overNewPlayerRate)) +
           TotalRow("Connections over an address's cap", "total-over-address-cap", n(sum.overAddressCap)) + "</table>";
}

// Draws the chart and the table from one walk over the days, oldest first. A day absent from the
// map gets neither a bar nor a row, so neighbouring bars need not be neighbouring days.
std::string PerDay(const DashboardFigures& figures, const DashboardQuery& query) {
    std::vector<ChartBar> bars;
    std::string rows;
    for (const auto& [day, counts] : figures.perDay) {
        const std::string label = DayText(day);
        // The two parts of a bar add up to the Active column: 10 active players of whom 3 are new
        // give 3 and 7. This rests on a new player also being counted as active that day.
        bars.push_back({label, {counts.newPlayers, counts.players - counts.newPlayers}});
        rows += "<tr data-day=\"" + label + "\">" + TextCell(label) + Cell(counts.players) + Cell(counts.newPlayers) +
                Cell(counts.sessions) + TextCell(Ratio(counts.sessions, counts.players)) + Cell(counts.sessionSeconds) +
                Cell(counts.snapshots) + "</tr>";
    }
    return "<h2>Players per day" + CsvLink("daily", query) + "</h2>" +
           SvgChart::Bars("Active players per day, new and returning", {{"new", kBlue}, {"returning", kLightBlue}},
                          bars) +
           "<table id=\"per-day\">" +
           Head({"Day", "Active", "New", "Sessions", "Sessions per player", "Session seconds", "Snapshots"}) +
           "<tbody>" + rows + "</tbody></table>";
}

// Sorts the exact lengths into fixed buckets for a chart and a table.
std::string Lengths(const DashboardFigures& figures) {
    struct Bucket {
        const char* label;
        // The bound itself is outside the bucket: a session of exactly 10 s belongs to "10-30 s".
        std::int64_t below;  // seconds
    };
    // The bounds must rise from row to row, as the search takes the first one above the length.
    // The last bound is what ends the search, so it has to stay above every length counted.
    static const Bucket kBuckets[] = {
        {"under 10 s", 10},  {"10-30 s", 30},     {"30-60 s", 60},
        {"1-3 min", 180},    {"3-5 min", 300},    {"5-10 min", 600},
        {"10-30 min", 1800}, {"30-60 min", 3600}, {"1 h or more", std::numeric_limits<std::int64_t>::max()}};
    // Sized from the table, so a new bucket needs only its own row there.
    std::vector<std::int64_t> counts(std::size(kBuckets));
    for (const auto& [seconds, count] : figures.sessionLengths) {
        // A length of 45 s passes the bounds 10 and 30 and stops at 60, which is index 2, "30-60
        // s".
        std::size_t i = 0;
        while (seconds >= kBuckets[i].below) ++i;
        counts[i] += count;
    }
    std::vector<ChartBar> bars;
    std::string rows;
    // Empty buckets are written too, so the chart keeps the same bars under every filter.
    for (std::size_t i = 0; i < counts.size(); ++i) {
        bars.push_back({kBuckets[i].label, {counts[i]}});
        rows += "<tr>" + TextCell(kBuckets[i].label) + Cell(counts[i]) + "</tr>";
    }
    return "<h2>Session length</h2>" + SvgChart::Bars("Sessions by length", {{"sessions", kBlue}}, bars) +
           "<table id=\"session-lengths\">" + Head({"Length", "Sessions"}) + "<tbody>" + rows + "</tbody></table>";
}

// Shows one row for each day in the retention map; the returning players arrive already counted,
// and only their shares are worked out here.
std::string Retention(const DashboardFigures& figures, const DashboardQuery& query) {
    std::string rows;
    for (const auto& [day, cohort] : figures.retention) {
        const std::int64_t installs = cohort.installs;
        // Shares are all of the cohort's own installs, not of the column before: with 20 installs,
        // 8 back on day 1 and 4 on day 7, the day 7 share is 4 of 20.
        const auto share = [installs](std::int64_t returned) {
            return "<td>" + std::to_string(returned) + " <small>" + Percent(returned, installs) + "</small></td>";
        };
        rows += "<tr data-cohort=\"" + DayText(day) + "\">" + TextCell(DayText(day)) + Cell(cohort.installs) +
                share(cohort.d1) + share(cohort.d7) + share(cohort.d14) + share(cohort.d30) + "</tr>";
    }
    return "<h2>Retention" + CsvLink("retention", query) + "</h2><table id=\"retention\">" +
           Head({"New on", "Players", "Day 1", "Day 7", "Day 14", "Day 30"}) + "<tbody>" + rows + "</tbody></table>";
}

std::string Uploads(const std::map<std::int64_t, HourFigures>& uploads) {
    std::vector<ChartBar> bars;
    std::string rows;
    // The latest hours; the earlier ones in one row.
    auto first = uploads.begin();
    // The test must come before std::prev, which may not step back past the first hour. With two
    // hours more than the cap, `first` lands on the third one.
    if (uploads.size() > DashboardPages::kShownHours) {
        first = std::prev(uploads.end(), static_cast<std::ptrdiff_t>(DashboardPages::kShownHours));
        HourFigures earlier;
        for (auto it = uploads.begin(); it != first; ++it) earlier += it->second;
        // Stands above the hourly rows because its hours come before them. It gets no bar, as a
        // sum of many hours would dwarf the single ones.
        rows += "<tr class=\"others\">" + TextCell("earlier hours") + Cell(earlier.accepted) + Cell(earlier.refused) +
                Cell(earlier.overUploadRate) + Cell(earlier.overNewPlayerRate) + Cell(earlier.overAddressCap) + "</tr>";
    }
    for (auto it = first; it != uploads.end(); ++it) {
        const auto& [hour, counts] = *it;
        const std::string label = DashboardPages::HourText(hour);
        // The chart draws the limits as one part through Limited(), while the table keeps a column
        // for each of the three.
        bars.push_back({label, {counts.accepted, counts.refused, counts.Limited()}});
        rows += "<tr>" + TextCell(label) + Cell(counts.accepted) + Cell(counts.refused) + Cell(counts.overUploadRate) +
                Cell(counts.overNewPlayerRate) + Cell(counts.overAddressCap) + "</tr>";
    }
    return "<h2>Uploads per hour</h2><p class=\"note\">The one figure on the server's clock: the hour (UTC) each "
           "upload arrived, summed over every server on the store. The filter does not apply to it. Refused: "
           "the upload was bad (400, 413) or could not be written (500). The limits turn an address away for the "
           "rest of its minute (429 beyond its uploads or new players a minute, 503 beyond its connections); the "
           "device sends the file again later.</p>" +
           SvgChart::Bars("Uploads per hour", {{"accepted", kGreen}, {"refused", kRed}, {"over a limit", kGrey}},
                          bars) +
           "<table id=\"uploads-per-hour\">" +
           Head({"Hour (server, UTC)", "Accepted", "Refused", "Over uploads a minute", "Over new players a minute",
                 "Over connections per address"}) +
           "<tbody>" + rows + "</tbody></table>";
}

// "3 others": the label of the row that sums what a capped table does not show.
std::string OthersLabel(std::size_t count, const char* what) {
    // Gives "1 other level" and "3 other levels"; only an s is added, so `what` must be a word
    // with a regular plural.
    return std::to_string(count) + " other " + what + (count == 1 ? "" : "s");
}

// Fills two tables and two charts from one choice of levels: players by numbered level, with
// shares and drop-off, and attempts with their results, where the entry without a level also has a
// row.
std::string Funnel(const DashboardFigures& figures, const DashboardQuery& query) {
    std::vector<ChartBar> playerBars, bars;
    std::string playerRows, rows;
    // Negative until the first numbered level is met, because 0 players is a possible count.
    std::int64_t firstStep = -1;
    // The weight of a level is its players plus its attempts. The loop below takes the entry after
    // a level as the next step, so it relies on the shown entries being in level order.
    const auto levels = RowsShown(figures.funnel, DashboardPages::kShownLevels,
                                  [](const auto& entry) { return entry.second.playersStarted + entry.second.started; });
    for (std::size_t i = 0; i < levels.shown.size(); ++i) {
        const auto& [level, counts] = *levels.shown[i];
        const std::string label = LevelLabel(level);
        // Left open on purpose: both tables start their row with it and add their own cells and
        // the closing tag.
        const std::string row = "<tr data-level=\"" + HtmlText::Escape(label) + "\">" + TextCell(label);
        bars.push_back({"level " + label, {counts.won, counts.lost, counts.restarted}});
        rows += row + Cell(counts.started) + Cell(counts.won) + Cell(counts.lost) + Cell(counts.restarted) + "</tr>";
        // Asks whether there is a number, not whether it is zero, so level 0 stays in the players'
        // table. Snapshots without a level are no step of the funnel and must not become the base
        // of the shares.
        if (!level) continue;
        if (firstStep < 0) firstStep = counts.playersStarted;
        // The second test keeps an entry without a level from being taken as the next step.
        const bool hasNext = i + 1 < levels.shown.size() && levels.shown[i + 1]->first;
        // With 50 players on level 1 and 40 on level 2, level 1 shows a drop-off of 10 and level
        // 2, if last, a dash; their shares are 50 of 50 and 40 of 50. The figure goes below zero
        // when more players started the later level.
        const std::string dropOff =
            hasNext ? std::to_string(counts.playersStarted - levels.shown[i + 1]->second.playersStarted) : "-";
        playerBars.push_back({"level " + label, {counts.playersStarted}});
        playerRows += row + Cell(counts.playersStarted) + TextCell(Percent(counts.playersStarted, firstStep)) +
                      TextCell(dropOff) + Cell(counts.playersWon) + "</tr>";
    }
    if (!levels.others.empty()) {
        // Attempts add up; distinct players of different levels do not, so they are not summed.
        LevelFigures sum;
        for (const auto& it : levels.others) {
            sum.started += it->second.started;
            sum.won += it->second.won;
            sum.lost += it->second.lost;
            sum.restarted += it->second.restarted;
        }
        const std::string label = OthersLabel(levels.others.size(), "level");
        rows += "<tr class=\"others\">" + TextCell(label) + Cell(sum.started) + Cell(sum.won) + Cell(sum.lost) +
                Cell(sum.restarted) + "</tr>";
        // The dashes fill the four number columns, so the row is as wide as the others.
        playerRows += "<tr class=\"others\">" + TextCell(label) + TextCell("-") + TextCell("-") + TextCell("-") +
                      TextCell("-") + "</tr>";
    }
    return "<h2>Level funnel" + CsvLink("levels", query) + "</h2><h3>Players</h3>" +
           SvgChart::Bars("Players who started each level", {{"players", kBlue}}, playerBars) +
           "<table id=\"funnel-players\">" +
           Head({"Level", "Players started", "Reaching (of the lowest level's)", "Drop-off to the next level",
                 "Players won"}) +
           "<tbody>" + playerRows + "</tbody></table><h3>Attempts and results</h3>" +
           SvgChart::Bars("Results per level", {{"won", kGreen}, {"lost", kRed}, {"restarted", kGrey}}, bars) +
           "<table id=\"funnel\">" + Head({"Level", "Attempts", "Wins", "Losses", "Restarts"}) + "<tbody>" + rows +
           "</tbody></table>";
}

// Builds the placement counts, the rates drawn from them and the refusals by reason. The reasons
// have a cap of their own, separate from that of the placements.
std::string Ads(const DashboardFigures& figures, const DashboardQuery& query) {
    std::vector<ChartBar> bars;
    std::string rows, rates, refusals;
    const auto placements = RowsShown(figures.placements, DashboardPages::kShownPlacements,
                                      [](const auto& entry) { return entry.second.watched + entry.second.Refused(); });
    // Used for single placements and for the summed rest alike. Watched per player divides by the
    // players of the whole page, not those who met the placement; the fill rate of 30 watched and
    // 10 refused is 30 of 40.
    const auto rateRow = [&](const std::string& attributes, const std::string& label, std::int64_t watched,
                             std::int64_t refused) {
        return "<tr" + attributes + ">" + TextCell(label) + TextCell(Ratio(watched, figures.players)) +
               TextCell(Percent(watched, watched + refused)) + "</tr>";
    };
    for (const auto& it : placements.shown) {
        const auto& [placement, counts] = *it;
        const std::string label = PlacementLabel(placement);
        // Holds the raw name, so a placement with no name has an empty attribute while its cell
        // reads "(none)".
        const std::string attribute = " data-placement=\"" + HtmlText::Escape(placement) + "\"";
        bars.push_back({label, {counts.watched, counts.Refused()}});
        rows += "<tr" + attribute + ">" + TextCell(label) + Cell(counts.watched) + Cell(counts.Refused()) + "</tr>";
        rates += rateRow(attribute, label, counts.watched, counts.Refused());
    }
    if (!placements.others.empty()) {
        // The counts are summed first and the rates taken from the sums, since an average of the
        // placements' own rates would give small ones too much weight.
        std::int64_t watched = 0, refused = 0;
        for (const auto& it : placements.others) {
            watched += it->second.watched;
            refused += it->second.Refused();
        }
        const std::string label = OthersLabel(placements.others.size(), "placement");
        // Unlike the levels left out of the funnel charts, the rest gets a bar here.
        bars.push_back({label, {watched, refused}});
        rows += "<tr class=\"others\">" + TextCell(label) + Cell(watched) + Cell(refused) + "</tr>";
        rates += rateRow(" class=\"others\"", label, watched, refused);
    }
    // Refusals by placement and reason, the largest counts of every placement's reasons.
    std::map<std::pair<std::string, std::string>, std::int64_t> reasons;
    // Flattened into one map so that the cap weighs the reasons of different placements against
    // each other, including those of placements folded away above. A placement and reason meet
    // only once, so plain assignment loses nothing.
    for (const auto& [placement, counts] : figures.placements) {
        for (const auto& [reason, count] : counts.refusedByReason) reasons[{placement, reason}] = count;
    }
    const auto shownReasons =
        RowsShown(reasons, DashboardPages::kShownRefusals, [](const auto& entry) { return entry.second; });
    for (const auto& it : shownReasons.shown) {
        const auto& [placement, reason] = it->first;
        // The attributes carry the names as stored, and the cells carry "(none)" for empty ones.
        refusals += "<tr data-placement=\"" + HtmlText::Escape(placement) + "\" data-reason=\"" +
                    HtmlText::Escape(reason) + "\">" + TextCell(PlacementLabel(placement)) +
                    TextCell(reason.empty() ? "(none)" : reason) + Cell(it->second) + "</tr>";
    }
    if (!shownReasons.others.empty()) {
        std::int64_t refused = 0;
        for (const auto& it : shownReasons.others) refused += it->second;
        // The empty cell stands in the Reason column, so that the sum falls under Refused.
        refusals += "<tr class=\"others\">" + TextCell(OthersLabel(shownReasons.others.size(), "reason")) +
                    TextCell("") + Cell(refused) + "</tr>";
    }
    return "<h2>Ads per placement" + CsvLink("placements", query) + "</h2>" +
           SvgChart::Bars("Ads per placement", {{"watched", kGreen}, {"refused", kRed}}, bars) +
           "<table id=\"placements\">" + Head({"Placement", "Watched", "Refused"}) + "<tbody>" + rows +
           "</tbody></table><table id=\"placement-rates\">" +
           Head({"Placement", "Watched per player", "Fill rate (watched of asked)"}) + "<tbody>" + rates +
           "</tbody></table><h3>Refusals by reason" + CsvLink("refusals", query) + "</h3><table id=\"refusals\">" +
           Head({"Placement", "Reason", "Refused"}) + "<tbody>" + refusals + "</tbody></table>";
}

// Rows come from the counted events and not from the catalog, so an event absent from perEvent has
// no row; one for which the catalog lists no keys still has its row, with an empty list.
std::string Events(const DashboardFigures& figures, const KeyCatalog& catalog) {
    std::string rows;
    for (const auto& [event, count] : figures.perEvent) {
        std::string keys;
        for (const auto* key : catalog.KeysOf(event)) keys += "<li>" + HtmlText::Escape(key->Name) + "</li>";
        rows += "<tr data-event=\"" + std::to_string(event) + "\">" + TextCell(KeyCatalog::EventName(event)) +
                Cell(event) + Cell(count) + "<td class=\"text\"><ul class=\"keys\">" + keys + "</ul></td></tr>";
    }
    return "<h2>Snapshots per event</h2><table id=\"events\">" + Head({"Event", "Id", "Snapshots", "Keys"}) +
           "<tbody>" + rows + "</tbody></table>";
}

// Both formats get the same parameters, so they are asked for the same snapshots.
std::string Exports(const DashboardQuery& query) {
    const std::string parameters = query.FilterParameters();
    const std::string suffix = parameters.empty() ? "" : "?" + HtmlText::Escape(parameters);
    return "<h2>Raw snapshots</h2><p id=\"exports\">The snapshots this filter counts, one line each with every key "
           "by name: <a href=\"/export/snapshots.csv" +
           suffix + "\">CSV</a> &middot; <a href=\"/export/snapshots.jsonl" + suffix + "\">JSON lines</a></p>";
}

// Describes in words what the counting does, so a change to how a figure is counted needs a change
// here. The id is the target of the link near the top of the page. The text is written out as it
// stands, so it must be valid HTML, and each piece needs its own space at the end because adjacent
// literals join without one.
constexpr const char* kDefinitions =
    "<h2 id=\"definitions\">What the figures mean</h2><dl>"
    "<dt>Day</dt><dd>A calendar day of the snapshot's time as the device's clock wrote it; the device records no "
    "time zone, so a day is the player's own. Uploads per hour are the only figure on the server's clock.</dd>"
    "<dt>Version and OS</dt><dd>A snapshot belongs to the \"Version\" and \"Os\" of the player's latest "
    "Session_Start at or before it (in the order the device recorded them); the snapshots before a player's first "
    "Session_Start belong to that first one. A player who updates counts under each version for the snapshots of "
    "each. A player with no Session_Start belongs to no version and is counted only without a filter.</dd>"
    "<dt>Active player</dt><dd>A player with a counted snapshot that day; players in the totals are those active "
    "on any day shown.</dd>"
    "<dt>New player</dt><dd>A player whose first snapshot (the earliest device time) falls on that day and is "
    "counted.</dd>"
    "<dt>Session</dt><dd>A Session_Start snapshot. A Session_End adds its \"Length\" in whole seconds to its own "
    "day's session seconds and to the session lengths; a session whose end never arrived, or whose Length is "
    "missing, negative or a year or more, adds no seconds and no length. The median and mean are over the "
    "sessions with their end.</dd>"
    "<dt>Retention day n</dt><dd>Of the players new on a day, those with any snapshot (whatever its version) on "
    "that day + n, counted even when that day is after the range.</dd>"
    "<dt>Funnel step</dt><dd>A level. Attempts are Level_Started snapshots and players started the distinct "
    "players with one; wins, losses and players won come from Level_Finished (one without its end state is "
    "neither), restarts from Level_Restarted. Each counts on its own day, so a level can be won by a player who "
    "started it before the range, and wins plus losses can exceed attempts. Reaching is the share of the "
    "lowest level's players who started the level; the drop-off is how many fewer started the next one.</dd>"
    "<dt>Ads</dt><dd>Ad_Watched and No_Ad snapshots per placement (\"Type\"), refusals per \"Reason\". Watched per "
    "player divides by the players shown; the fill rate is watched of watched plus refused.</dd></dl>";

// Plain GET forms, so a list or a player can be reached again by its address. They do not carry
// the dashboard's filter.
std::string PlayerForms() {
    return "<form method=\"get\" action=\"/players\"><label>Players whose id begins with <input name=\"prefix\" "
           "size=\"24\"></label> <button type=\"submit\">List</button></form>"
           "<form method=\"get\" action=\"/player\"><label>Player id <input name=\"id\" size=\"40\"></label> "
           "<button type=\"submit\">Show</button></form>";
}

}  // namespace

// The qualifier is needed: a bare DayText would name this method and call itself without end.
std::string DashboardPages::DayText(std::int64_t daysFromBase) { return Server::DayText(daysFromBase); }

std::string DashboardPages::HourText(std::int64_t hoursSinceEpoch) {
    using namespace std::chrono;
    const sys_time<hours> instant{hours(hoursSinceEpoch)};
    // Rounds down also before 1970, where a plain cast would round towards zero and leave a
    // negative hour. Hour 25 gives 1970-01-02 01:00 and hour -1 gives 1969-12-31 23:00.
    const auto day = floor<days>(instant);
    const year_month_day date(day);
    char text[24];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:00", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>((instant - day).count()));
    return text;
}

// Sets the order of the sections on the page. Each helper returns complete elements, so a section
// can be moved or left out without touching the rest; the definitions must stay for the link above
// the totals to have its target.
std::string DashboardPages::Overview(const DashboardFigures& figures,
                                     const std::map<std::int64_t, HourFigures>& uploads, const KeyCatalog& catalog,
                                     const DashboardQuery& query) {
    const std::string body = "<h1>Orvane analytics</h1>" + FilterForm(figures, query) + PlayerForms() +
                             "<p class=\"note\"><a href=\"#definitions\">What the figures mean</a></p>" +
                             Totals(figures, uploads) + PerDay(figures, query) + Lengths(figures) +
                             Retention(figures, query) + Funnel(figures, query) + Ads(figures, query) +
                             Events(figures, catalog) + Exports(query) + Uploads(uploads) + kDefinitions;
    return HtmlPage::Document("Orvane analytics", body);
}

std::string DashboardPages::Login(std::string_view problem) {
    std::string body = "<h1>Orvane analytics</h1>";
    // An empty problem means a first visit or nothing to report, and leaves no empty error line.
    if (!problem.empty()) body += "<p class=\"error\">" + HtmlText::Escape(problem) + "</p>";
    // Sent by POST, which puts the token in the request's body and not in the address.
    body +=
        "<form id=\"login\" method=\"post\" action=\"/login\"><label>Read token "
        "<input type=\"password\" name=\"token\" size=\"40\" autocomplete=\"current-password\"></label> "
        "<button type=\"submit\">Open</button></form>"
        "<p class=\"note\">The read token is the first line of the server's read-token file "
        "(<code>--read-token-file</code>; <code>orvane-sim --keep-server</code> prints its path).</p>";
    return HtmlPage::Document("Orvane analytics: sign in", body);
}

std::string DashboardPages::Message(std::string_view title, std::string_view text) {
    // Title and text are taken as plain text: markup in them is shown as written, not applied.
    return HtmlPage::Document(title, "<p><a href=\"/\">Dashboard</a></p><h1>" + HtmlText::Escape(title) +
                                         "</h1><p class=\"error\">" + HtmlText::Escape(text) + "</p>");
}

}  // namespace Orvane::Server
