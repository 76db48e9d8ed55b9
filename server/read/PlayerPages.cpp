/*
 * Builds the two player pages as strings: List and Player append markup to a body and hand it to
 * HtmlPage::Document for the frame. ValueText, TimeText, Furthest and Named give plain text and
 * leave the escaping to whoever places it in markup, while PlayerLink, PlayerForm and Summary
 * return finished markup that must not be escaped again. The data arrives already read and cut to
 * a page, and the links carry the position of the neighbouring page.
 */
#include "server/read/PlayerPages.h"

#include <nlohmann/json.hpp>

#include "server/read/ApiJson.h"
#include "server/read/DashboardQuery.h"
#include "server/read/HtmlCells.h"
#include "server/read/HtmlPage.h"
#include "server/read/HtmlText.h"

namespace Orvane::Server {
namespace {

std::string ValueText(const nlohmann::json& value) {
    // A string shows without its JSON quotes; numbers, booleans and nested values show as JSON
    // text.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "(no value)";
    return ApiJson::Text(value);
}

// "2018-11-20 00:00:01" of a snapshot time (device clock).
std::string TimeText(std::int64_t timeMs) {
    const std::int64_t day = DayOf(timeMs);
    // Seconds into the day, with the milliseconds dropped: 3,661,500 ms after midnight is second
    // 3661, shown as 01:01:01.
    const std::int64_t second = (timeMs - day * kMsPerDay) / 1000;
    char clock[40];
    std::snprintf(clock, sizeof clock, " %02lld:%02lld:%02lld", static_cast<long long>(second / 3600),
                  static_cast<long long>(second / 60 % 60), static_cast<long long>(second % 60));
    return DayText(day) + clock;
}

std::string PlayerLink(const std::string& playerId) {
    // The id in the link is encoded twice, in this order: QueryValue for its place in the URL,
    // then Escape for the attribute around it. The visible text needs only Escape.
    return "<a href=\"/player?id=" + HtmlText::Escape(QueryValue(playerId)) + "\">" + HtmlText::Escape(playerId) +
           "</a>";
}

std::string Furthest(const PlayerSummary& summary) {
    // The dash sets a player without any level apart from one whose furthest level is 0.
    return summary.furthestLevel ? std::to_string(*summary.furthestLevel) : "-";
}

std::string Named(const std::string& text) { return text.empty() ? "-" : text; }

std::string PlayerForm(std::string_view value) {
    return "<form method=\"get\" action=\"/player\"><label>Player id <input name=\"id\" size=\"40\" value=\"" +
           HtmlText::Escape(value) + "\"></label> <button type=\"submit\">Show</button></form>";
}

std::string Summary(const PlayerSummary& summary) {
    // Only the value is escaped. The label and id go in as they are, so they must stay fixed text.
    const auto row = [](const char* label, const char* id, const std::string& value) {
        return std::string("<tr><th>") + label + "</th><td id=\"" + id + "\">" + HtmlText::Escape(value) + "</td></tr>";
    };
    return "<table id=\"player-summary\">" +
           row("First seen (device clock)", "first-seen", TimeText(summary.firstSeenMs)) +
           row("Last seen (device clock)", "last-seen", TimeText(summary.lastSeenMs)) +
           row("Sessions", "sessions", std::to_string(summary.sessions)) +
           row("Furthest level", "furthest-level", Furthest(summary)) +
           row("Ads watched", "ads-watched", std::to_string(summary.adsWatched)) +
           row("Ads refused", "ads-refused", std::to_string(summary.adsRefused)) +
           row("Version", "version", Named(summary.version)) + row("OS", "os", Named(summary.os)) + "</table>";
}

}  // namespace

std::string PlayerPages::List(std::string_view prefix, const PlayerList& players) {
    std::string body =
        "<p><a href=\"/\">Dashboard</a></p><h1>Players</h1>"
        "<form method=\"get\" action=\"/players\"><label>Id begins with <input name=\"prefix\" "
        "size=\"24\" value=\"" +
        HtmlText::Escape(prefix) + "\"></label> <button type=\"submit\">List</button></form>";
    if (players.players.empty()) {
        body += "<p id=\"no-players\">No player's id begins with that.</p>";
        return HtmlPage::Document("Players", body);
    }
    body += "<table id=\"players\">" +
            Head({"Player", "First seen", "Last seen", "Snapshots", "Sessions", "Furthest level", "Ads watched",
                  "Ads refused", "Version", "OS"}) +
            "<tbody>";
    for (const PlayerSummary& one : players.players) {
        body += "<tr data-player=\"" + HtmlText::Escape(one.playerId) + "\"><td class=\"text\">" +
                PlayerLink(one.playerId) + "</td>" + TextCell(TimeText(one.firstSeenMs)) +
                TextCell(TimeText(one.lastSeenMs)) + Cell(one.snapshots) + Cell(one.sessions) +
                TextCell(Furthest(one)) + Cell(one.adsWatched) + Cell(one.adsRefused) + TextCell(Named(one.version)) +
                TextCell(Named(one.os)) + "</tr>";
    }
    body += "</tbody></table>";
    // The next page starts after the id held in next; the prefix travels along so the list stays
    // narrowed to it.
    if (players.next) {
        body += "<p><a id=\"next-players\" href=\"/players?prefix=" + HtmlText::Escape(QueryValue(prefix)) +
                "&amp;after=" + HtmlText::Escape(QueryValue(*players.next)) + "\">Next players</a></p>";
    }
    return HtmlPage::Document("Players", body);
}

std::string PlayerPages::Player(std::string_view playerId, const std::optional<PlayerSummary>& summary,
                                const PlayerSnapshots& snapshots, const KeyCatalog& catalog, std::size_t offset,
                                std::size_t pageRows) {
    const std::string id(playerId);
    std::string body =
        "<p><a href=\"/\">Dashboard</a></p><h1>Player <code>" + HtmlText::Escape(id) + "</code></h1>" + PlayerForm(id);
    // The total counts the whole log and not this page, so an offset past the end still gives the
    // player's page, with an empty table.
    if (snapshots.total == 0) {
        body += "<p class=\"error\" id=\"no-player\">No snapshots are stored for this player id.</p>";
        return HtmlPage::Document("Player not found", body);
    }
    if (summary) body += Summary(*summary);
    const std::size_t shown = snapshots.records.size();
    body += "<p id=\"player-count\">" + std::to_string(snapshots.total) + " snapshots";
    // The range is named only when the page is not the whole log. With 120 snapshots, offset 50
    // and 50 rows a page it reads "51 to 100 shown (50 a page)".
    if (offset > 0 || static_cast<std::int64_t>(shown) < snapshots.total) {
        body += ", " + std::to_string(offset + (shown ? 1 : 0)) + " to " + std::to_string(offset + shown) + " shown (" +
                std::to_string(pageRows) + " a page)";
    }
    body += ", in time order.</p>";
    const std::string link = "/player?id=" + HtmlText::Escape(QueryValue(id)) + "&amp;start=";
    if (offset > 0) {
        // Both numbers are unsigned, so the comparison keeps the subtraction from wrapping: from
        // offset 30 with 50 rows a page the link goes to 0.
        body += "<a id=\"previous-page\" href=\"" + link + std::to_string(offset > pageRows ? offset - pageRows : 0) +
                "\">Earlier snapshots</a> ";
    }
    // Of 120 snapshots, offset 50 with 50 shown links to 100; offset 100 with 20 shown reaches the
    // total and gets no link.
    if (static_cast<std::int64_t>(offset + shown) < snapshots.total) {
        body += "<a id=\"next-page\" href=\"" + link + std::to_string(offset + shown) + "\">Later snapshots</a>";
    }
    body += "<table id=\"player-snapshots\">" + Head({"Time (device clock)", "Seq", "Event", "Keys"}) + "<tbody>";
    SnapshotPage page;
    page.records = snapshots.records;
    // The rows are matched to the records by index below, so this must give one row for each
    // record, in the same order.
    const nlohmann::json rows = ApiJson::Snapshots(id, page)["snapshots"];
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const std::int32_t event = snapshots.records[i].eventId;
        std::string keys;
        // An empty array leaves the list empty, which stays distinct from keys that do not read.
        if (row["keys"].is_array()) {
            for (const auto& key : row["keys"]) {
                const std::int32_t keyId = key.value("id", 0);
                std::string name = catalog.NameOf(keyId, event);
                // A key the catalog has no name for still shows, under its number, such as "key
                // 12".
                if (name.empty()) name = "key " + std::to_string(keyId);
                keys += "<li><b>" + HtmlText::Escape(name) + "</b> = " + HtmlText::Escape(ValueText(key["value"])) +
                        "</li>";
            }
        } else {
            keys = "<li>(the stored keys do not read)</li>";
        }
        body += "<tr>" + TextCell(row["time"].get<std::string>()) + Cell(row["seq"].get<std::int64_t>()) +
                TextCell(KeyCatalog::EventName(event) + " (" + std::to_string(event) + ")") +
                "<td class=\"text\"><ul class=\"keys\">" + keys + "</ul></td></tr>";
    }
    body += "</tbody></table>";
    return HtmlPage::Document("Player " + id, body);
}

}  // namespace Orvane::Server
