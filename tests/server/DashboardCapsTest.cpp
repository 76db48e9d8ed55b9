// The dashboard's page stays small however many distinct placements, refusal reasons, levels,
// versions, OSes and hours the devices bring: each such table shows its largest rows and one
// "others" row holding the rest, so a hostile population cannot make the page huge.
#include <gtest/gtest.h>

#include "ReadSideFixture.h"
#include "server/read/DashboardPages.h"

namespace Orvane::Testing {
namespace {

using Server::DashboardPages;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

// The row of `table` (by id) whose first cell is `label`, as its cells' text.
std::string RowOf(const std::string& page, const std::string& table, const std::string& label) {
    const std::size_t start = page.find("<table id=\"" + table + "\"");
    const std::size_t end = page.find("</table>", start);
    const std::size_t at = page.find(">" + label + "<", start);
    if (start == std::string::npos || at == std::string::npos || at > end) return "";
    return page.substr(at, page.find("</tr>", at) - at);
}

// `n` distinct values of each outside text and level, every one with a weight of its own: the
// value numbered i weighs i.
Server::DashboardFigures Hostile(int n) {
    Server::DashboardFigures figures;
    figures.players = n;
    for (int i = 1; i <= n; ++i) {
        const std::string name = "junk-" + std::to_string(i);
        figures.placements[name].watched = i;
        figures.placements[name].refusedByReason["r" + std::to_string(i)] = i;
        figures.funnel[i] = Server::LevelFigures{.started = i, .won = 1, .playersStarted = i};
        figures.span.versions.insert("v" + std::to_string(i));
        figures.span.oses.insert("os" + std::to_string(i));
    }
    return figures;
}

TEST(DashboardCapsTest, TablesOfOutsideValuesShowTheirLargestRowsAndOneOthersRow) {
    constexpr int kDistinct = 5000;
    const Formats::KeysIndices_File keys = ReadSideKeys();
    const Server::KeyCatalog catalog(keys);
    std::map<std::int64_t, Server::HourFigures> hours;
    for (std::int64_t hour = 0; hour < 1000; ++hour) hours[450'000 + hour] = {.accepted = 2, .refused = 1};
    const std::string page = DashboardPages::Overview(Hostile(kDistinct), hours, catalog, {});

    // 5000 of each would be megabytes; the caps hold it to a page.
    EXPECT_LT(page.size(), 400'000u);
    const std::size_t placements = DashboardPages::kShownPlacements;
    EXPECT_EQ(Count(page, "data-placement=\""), 2 * placements + DashboardPages::kShownRefusals);
    EXPECT_EQ(Count(page, "data-level=\""), 2 * DashboardPages::kShownLevels);
    EXPECT_EQ(Count(page, "<option value=\"v"), DashboardPages::kShownChoices);
    EXPECT_EQ(Count(page, "<option value=\"os"), DashboardPages::kShownChoices);
    EXPECT_NE(page.find("(" + std::to_string(kDistinct - 50) + " more; name one as version= in the address)"),
              std::string::npos);

    // The largest are shown (the top one, not the smallest), the rest summed: of 1..5000, the
    // 4950 smallest sum to 4950 * 4951 / 2.
    EXPECT_NE(page.find("data-placement=\"junk-5000\""), std::string::npos);
    EXPECT_EQ(page.find("data-placement=\"junk-1\""), std::string::npos);
    const std::int64_t rest = std::int64_t{4950} * 4951 / 2;
    const std::string others = RowOf(page, "placements", "4950 other placements");
    EXPECT_EQ(Count(others, "<td>" + std::to_string(rest) + "</td>"), 2u) << others;
    EXPECT_NE(RowOf(page, "refusals", "4950 other reasons").find(std::to_string(rest)), std::string::npos);
    // Levels: attempts summed, distinct players not (they would count a player once per level).
    const std::int64_t levelRest = std::int64_t{4800} * 4801 / 2;
    const std::string levelOthers = RowOf(page, "funnel", "4800 other levels");
    EXPECT_NE(levelOthers.find("<td>" + std::to_string(levelRest) + "</td><td>4800</td>"), std::string::npos)
        << levelOthers;
    EXPECT_NE(RowOf(page, "funnel-players", "4800 other levels"), "");
    // The latest week of hours, the earlier ones in one row.
    EXPECT_NE(
        RowOf(page, "uploads-per-hour", "earlier hours").find("<td>" + std::to_string(2 * (1000 - 168)) + "</td>"),
        std::string::npos);
}

TEST(DashboardCapsTest, TablesWithinTheirCapsHaveNoOthersRow) {
    const Formats::KeysIndices_File keys = ReadSideKeys();
    const Server::KeyCatalog catalog(keys);
    const std::string page = DashboardPages::Overview(Hostile(10), {{450'000, {.accepted = 1}}}, catalog, {});
    EXPECT_EQ(Count(page, "class=\"others\""), 0u);
    EXPECT_EQ(Count(page, "data-level=\""), 20u);
    EXPECT_EQ(page.find("more; name one as"), std::string::npos);
}

}  // namespace
}  // namespace Orvane::Testing
