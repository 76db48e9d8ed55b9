#include "server/read/DashboardPages.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/read/ApiJson.h"
#include "server/read/HtmlPage.h"
#include "server/read/HtmlText.h"
#include "server/read/SvgChart.h"

namespace Orvane::Server {
namespace {

constexpr const char* kBlue = "#4a7ab8";
constexpr const char* kGreen = "#5a9e5a";
constexpr const char* kRed = "#c0504d";
constexpr const char* kGrey = "#9a9a9a";

std::string Cell(std::int64_t number) { return "<td>" + std::to_string(number) + "</td>"; }
std::string TextCell(std::string_view text) { return "<td class=\"text\">" + HtmlText::Escape(text) + "</td>"; }

std::string Head(std::initializer_list<const char*> names) {
    std::string html = "<thead><tr>";
    for (const char* name : names) html += std::string("<th>") + name + "</th>";
    return html + "</tr></thead>";
}

std::string LevelLabel(const std::optional<std::int64_t>& level) { return level ? std::to_string(*level) : "no level"; }

std::string PlacementLabel(const std::string& placement) { return placement.empty() ? "(none)" : placement; }

// One line of the totals table; `id` lets a reader (or a test) find the number.
std::string TotalRow(const char* label, const char* id, std::int64_t number) {
    return std::string("<tr><th>") + label + "</th><td id=\"" + id + "\">" + std::to_string(number) + "</td></tr>";
}

std::string Totals(const DashboardFigures& figures, const std::map<std::int64_t, HourFigures>& uploads) {
    HourFigures sum;
    for (const auto& [hour, counts] : uploads) {
        sum.accepted += counts.accepted;
        sum.refused += counts.refused;
    }
    return "<table id=\"totals\">" + TotalRow("Snapshots", "total-snapshots", figures.snapshots) +
           TotalRow("Players", "total-players", figures.players) +
           TotalRow("Uploads accepted", "total-uploads-accepted", sum.accepted) +
           TotalRow("Uploads refused", "total-uploads-refused", sum.refused) + "</table>";
}

std::string PerDay(const DashboardFigures& figures) {
    std::vector<ChartBar> bars;
    std::string rows;
    for (const auto& [day, counts] : figures.perDay) {
        const std::string label = DashboardPages::DayText(day);
        bars.push_back({label, {counts.snapshots}});
        rows += "<tr>" + TextCell(label) + Cell(counts.players) + Cell(counts.snapshots) + "</tr>";
    }
    return "<h2>Players and snapshots per day</h2>" +
           SvgChart::Bars("Snapshots per day", {{"snapshots", kBlue}}, bars) + "<table id=\"per-day\">" +
           Head({"Day (device clock)", "Players", "Snapshots"}) + "<tbody>" + rows + "</tbody></table>";
}

std::string Uploads(const std::map<std::int64_t, HourFigures>& uploads) {
    std::vector<ChartBar> bars;
    std::string rows;
    for (const auto& [hour, counts] : uploads) {
        const std::string label = DashboardPages::HourText(hour);
        bars.push_back({label.substr(5), {counts.accepted, counts.refused}});  // "12-24 15:00" fits under a bar
        rows += "<tr>" + TextCell(label) + Cell(counts.accepted) + Cell(counts.refused) + "</tr>";
    }
    return "<h2>Uploads per hour</h2>" +
           SvgChart::Bars("Uploads per hour", {{"accepted", kGreen}, {"refused", kRed}}, bars) +
           "<table id=\"uploads-per-hour\">" + Head({"Hour (UTC)", "Accepted", "Refused"}) + "<tbody>" + rows +
           "</tbody></table>";
}

std::string Funnel(const DashboardFigures& figures) {
    std::vector<ChartBar> bars;
    std::string rows;
    for (const auto& [level, counts] : figures.funnel) {
        const std::string label = LevelLabel(level);
        bars.push_back({label, {counts.won, counts.lost, counts.restarted}});
        rows += "<tr data-level=\"" + HtmlText::Escape(label) + "\">" + TextCell(label) + Cell(counts.started) +
                Cell(counts.won) + Cell(counts.lost) + Cell(counts.restarted) + "</tr>";
    }
    return "<h2>Level funnel</h2>" +
           SvgChart::Bars("Results per level", {{"won", kGreen}, {"lost", kRed}, {"restarted", kGrey}}, bars) +
           "<table id=\"funnel\">" + Head({"Level", "Started", "Won", "Lost", "Restarted"}) + "<tbody>" + rows +
           "</tbody></table>";
}

std::string Ads(const DashboardFigures& figures) {
    std::vector<ChartBar> bars;
    std::string rows;
    std::string refusals;
    for (const auto& [placement, counts] : figures.placements) {
        const std::string label = PlacementLabel(placement);
        bars.push_back({label, {counts.watched, counts.Refused()}});
        rows += "<tr data-placement=\"" + HtmlText::Escape(placement) + "\">" + TextCell(label) + Cell(counts.watched) +
                Cell(counts.Refused()) + "</tr>";
        for (const auto& [reason, count] : counts.refusedByReason) {
            refusals += "<tr data-placement=\"" + HtmlText::Escape(placement) + "\" data-reason=\"" +
                        HtmlText::Escape(reason) + "\">" + TextCell(label) +
                        TextCell(reason.empty() ? "(none)" : reason) + Cell(count) + "</tr>";
        }
    }
    return "<h2>Ads per placement</h2>" +
           SvgChart::Bars("Ads per placement", {{"watched", kGreen}, {"refused", kRed}}, bars) +
           "<table id=\"placements\">" + Head({"Placement", "Watched", "Refused"}) + "<tbody>" + rows +
           "</tbody></table><h3>Refusals by reason</h3><table id=\"refusals\">" +
           Head({"Placement", "Reason", "Refused"}) + "<tbody>" + refusals + "</tbody></table>";
}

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

std::string PlayerForm(std::string_view value) {
    return "<form method=\"get\" action=\"/player\"><label>Player id <input name=\"id\" size=\"40\" value=\"" +
           HtmlText::Escape(value) + "\"></label> <button type=\"submit\">Show</button></form>";
}

std::string ValueText(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "(no value)";
    return ApiJson::Text(value);
}

}  // namespace

std::string DashboardPages::DayText(std::int64_t daysFromBase) {
    using namespace std::chrono;
    const year_month_day date(sys_days(year{2018} / November / 20) + days(daysFromBase));
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::string DashboardPages::HourText(std::int64_t hoursSinceEpoch) {
    using namespace std::chrono;
    const sys_time<hours> instant{hours(hoursSinceEpoch)};
    const auto day = floor<days>(instant);
    const year_month_day date(day);
    char text[24];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:00", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>((instant - day).count()));
    return text;
}

std::string DashboardPages::Overview(const DashboardFigures& figures,
                                     const std::map<std::int64_t, HourFigures>& uploads, const KeyCatalog& catalog) {
    const std::string body = "<h1>Orvane analytics</h1>" + PlayerForm("") + Totals(figures, uploads) + PerDay(figures) +
                             Uploads(uploads) + Funnel(figures) + Ads(figures) + Events(figures, catalog);
    return HtmlPage::Document("Orvane analytics", body);
}

std::string DashboardPages::Player(std::string_view playerId, const PlayerSnapshots& snapshots,
                                   const KeyCatalog& catalog, std::size_t shownLimit) {
    const std::string id(playerId);
    std::string body =
        "<p><a href=\"/\">Dashboard</a></p><h1>Player <code>" + HtmlText::Escape(id) + "</code></h1>" + PlayerForm(id);
    if (snapshots.total == 0) {
        body += "<p class=\"error\" id=\"no-player\">No snapshots are stored for this player id.</p>";
        return HtmlPage::Document("Player not found", body);
    }
    body += "<p id=\"player-count\">" + std::to_string(snapshots.total) + " snapshots";
    if (static_cast<std::int64_t>(snapshots.records.size()) < snapshots.total) {
        body += ", the first " + std::to_string(snapshots.records.size()) + " shown (at most " +
                std::to_string(shownLimit) + ")";
    }
    body += ", in time order.</p><table id=\"player-snapshots\">" +
            Head({"Time (device clock)", "Seq", "Event", "Keys"}) + "<tbody>";
    SnapshotPage page;
    page.records = snapshots.records;
    const nlohmann::json rows = ApiJson::Snapshots(id, page)["snapshots"];
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const std::int32_t event = snapshots.records[i].eventId;
        std::string keys;
        if (row["keys"].is_array()) {
            for (const auto& key : row["keys"]) {
                const std::int32_t keyId = key.value("id", 0);
                std::string name = catalog.NameOf(keyId, event);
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

std::string DashboardPages::Login(std::string_view problem) {
    std::string body = "<h1>Orvane analytics</h1>";
    if (!problem.empty()) body += "<p class=\"error\">" + HtmlText::Escape(problem) + "</p>";
    body +=
        "<form id=\"login\" method=\"post\" action=\"/login\"><label>Read token "
        "<input type=\"password\" name=\"token\" size=\"40\" autocomplete=\"current-password\"></label> "
        "<button type=\"submit\">Open</button></form>";
    return HtmlPage::Document("Orvane analytics: sign in", body);
}

std::string DashboardPages::Message(std::string_view title, std::string_view text) {
    return HtmlPage::Document(title, "<p><a href=\"/\">Dashboard</a></p><h1>" + HtmlText::Escape(title) +
                                         "</h1><p class=\"error\">" + HtmlText::Escape(text) + "</p>");
}

}  // namespace Orvane::Server
