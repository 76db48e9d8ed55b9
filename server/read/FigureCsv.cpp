/*
 * Turns figures that are already counted into CSV text. Table picks a builder by name; the builder
 * writes its header through Line and then a line for each entry of the map it reads. Numbers go in
 * as they are, while placement and reason names pass through Text first, because Line joins its
 * fields without quoting them.
 */
#include "server/read/FigureCsv.h"

#include <initializer_list>

#include "server/read/DashboardQuery.h"

namespace Orvane::Server {
namespace {

// The fields must arrive ready for the file: a comma or quote inside one goes out unchanged and
// would shift the columns.
std::string Line(std::initializer_list<std::string> fields) {
    std::string line;
    for (const std::string& field : fields) line += (line.empty() ? "" : ",") + field;
    return line + "\r\n";
}

std::string N(std::int64_t number) { return std::to_string(number); }

}  // namespace

std::string FigureCsv::Text(std::string_view text) {
    std::string field;
    // The apostrophe is added before the quoting test, so it lands inside the quotes: =1,2 becomes
    // "'=1,2".
    if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' || text[0] == '\t'))
        field = "'";
    field += text;
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (char c : field) {
        // A quote inside the field is doubled: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::optional<std::string> FigureCsv::Table(std::string_view name, const DashboardFigures& figures) {
    // Names match exactly, upper and lower case included.
    if (name == "daily") return Daily(figures);
    if (name == "retention") return Retention(figures);
    if (name == "levels") return Levels(figures);
    if (name == "placements") return Placements(figures);
    if (name == "refusals") return Refusals(figures);
    return std::nullopt;
}

std::string FigureCsv::Daily(const DashboardFigures& figures) {
    std::string csv = Line({"day", "active", "new", "sessions", "session_seconds", "snapshots"});
    // A day without an entry in perDay gets no line, so the days can have gaps.
    for (const auto& [day, counts] : figures.perDay) {
        csv += Line({DayText(day), N(counts.players), N(counts.newPlayers), N(counts.sessions),
                     N(counts.sessionSeconds), N(counts.snapshots)});
    }
    return csv;
}

std::string FigureCsv::Retention(const DashboardFigures& figures) {
    std::string csv = Line({"cohort_day", "installs", "d1", "d7", "d14", "d30"});
    for (const auto& [day, cohort] : figures.retention) {
        csv += Line({DayText(day), N(cohort.installs), N(cohort.d1), N(cohort.d7), N(cohort.d14), N(cohort.d30)});
    }
    return csv;
}

std::string FigureCsv::Levels(const DashboardFigures& figures) {
    std::string csv = Line({"level", "players_started", "players_won", "attempts", "wins", "losses", "restarts"});
    for (const auto& [level, counts] : figures.funnel) {
        csv += Line({level ? N(*level) : "", N(counts.playersStarted), N(counts.playersWon), N(counts.started),
                     N(counts.won), N(counts.lost), N(counts.restarted)});
    }
    return csv;
}

std::string FigureCsv::Placements(const DashboardFigures& figures) {
    std::string csv = Line({"placement", "watched", "refused"});
    for (const auto& [placement, counts] : figures.placements) {
        csv += Line({Text(placement), N(counts.watched), N(counts.Refused())});
    }
    return csv;
}

std::string FigureCsv::Refusals(const DashboardFigures& figures) {
    std::string csv = Line({"placement", "reason", "refused"});
    for (const auto& [placement, counts] : figures.placements) {
        // A placement without refusals adds no line here, though Placements still lists it.
        for (const auto& [reason, count] : counts.refusedByReason)
            csv += Line({Text(placement), Text(reason), N(count)});
    }
    return csv;
}

}  // namespace Orvane::Server
