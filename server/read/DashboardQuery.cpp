/*
 * Turns the query parameters of a dashboard request into a checked DashboardQuery, and turns a
 * query back into link parameters. Parse runs the checks in order and returns the first problem as
 * an error, so a caller gets either a complete query or a reason. Dates become day counts from one
 * time base, in which earlier dates are negative, and DayText reverses DayFromText.
 */
#include "server/read/DashboardQuery.h"

#include <chrono>
#include <cstdio>

namespace Orvane::Server {
namespace {

using namespace std::chrono;

// Day 0 of every day count here: 2018-11-21 reads as 1 and 2018-11-19 as -1.
constexpr sys_days kTimeBase = sys_days(year{2018} / November / 20);

// An empty text is not a number, hence the last check.
bool Digits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return !text.empty();
}

// Expects text that has passed Digits and is short enough for an int; the callers here pass at
// most four digits.
int Number(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

// A version or OS name: at most kLongestName bytes, no control characters.
std::optional<std::string> NameProblem(const char* what, const std::string& value) {
    if (value.size() > DashboardQuery::kLongestName) {
        return std::string(what) + " is longer than " + std::to_string(DashboardQuery::kLongestName) + " characters";
    }
    // The bytes are read as unsigned so that those of UTF-8 letters, 0x80 and up, pass instead of
    // comparing as negative and so below 0x20.
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7f) return std::string(what) + " holds control characters";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> DayFromText(std::string_view text) {
    // The length is tested first, which makes the fixed positions below valid to read.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const std::string_view y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
    if (!Digits(y) || !Digits(m) || !Digits(d)) return std::nullopt;
    const year_month_day date{year{Number(y)}, month{static_cast<unsigned>(Number(m))},
                              day{static_cast<unsigned>(Number(d))}};
    // Digits alone let 2026-13-01 or 2026-02-30 through; ok() turns them down before the
    // conversion to days, which needs a real date.
    if (!date.ok()) return std::nullopt;
    return (sys_days(date) - kTimeBase).count();
}

std::string DayText(std::int64_t daysFromBase) {
    const year_month_day date(kTimeBase + days(daysFromBase));
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// Works byte by byte, so a space becomes %20 and a two-byte UTF-8 letter becomes two escapes. The
// unsigned char keeps c >> 4 within the 16 hex digits.
std::string QueryValue(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return encoded;
}

Platform::Result<DashboardQuery> DashboardQuery::Parse(const HttpRequest& request) {
    DashboardQuery query;
    query.fromText = request.Query("from");
    query.toText = request.Query("to");
    const auto day = [](const char* what, const std::string& text) -> Platform::Result<std::optional<std::int64_t>> {
        // A date left out is a success holding no value, which keeps it apart from one that fails
        // to read.
        if (text.empty()) return std::optional<std::int64_t>{};
        const auto parsed = DayFromText(text);
        if (!parsed)
            return Platform::MakeError(std::string(what) + " must be a date written YYYY-MM-DD, such as 2026-12-24");
        return parsed;
    };
    ORVANE_ASSIGN_OR_RETURN(auto from, day("from", query.fromText));
    ORVANE_ASSIGN_OR_RETURN(auto to, day("to", query.toText));
    if (from && to && *from > *to) return Platform::MakeError("from is after to: the range must run forwards");
    // Both ends count, so from equal to to is a range of 1 day. A range with an open end is not
    // measured.
    if (from && to && *to - *from + 1 > kLongestRangeDays) {
        return Platform::MakeError("the range is longer than " + std::to_string(kLongestRangeDays) +
                                   " days; leave from and to out for every day");
    }
    if (from) query.filter.fromDay = *from;
    if (to) query.filter.toDay = *to;
    query.filter.version = request.Query("version");
    query.filter.os = request.Query("os");
    if (auto problem = NameProblem("the version", query.filter.version)) return Platform::MakeError(*problem);
    if (auto problem = NameProblem("the OS", query.filter.os)) return Platform::MakeError(*problem);
    const std::string format = request.Query("format");
    if (!format.empty() && format != "csv" && format != "html") {
        return Platform::MakeError("format is csv, or left out for the page");
    }
    query.csv = format == "csv";
    query.table = request.Query("table");
    // Only the presence of a table is tested here; its name is passed on as asked.
    if (query.csv && query.table.empty()) {
        return Platform::MakeError("format=csv needs table=daily, retention, levels, placements or refusals");
    }
    return query;
}

std::string DashboardQuery::FilterParameters() const {
    std::string parameters;
    // Values left out add nothing, not even a separator, so a query with only os=O gives "os=O"
    // with no leading "&".
    const auto add = [&](const char* name, const std::string& value) {
        if (value.empty()) return;
        parameters += (parameters.empty() ? "" : "&") + std::string(name) + "=" + QueryValue(value);
    };
    add("from", fromText);
    add("to", toText);
    add("version", filter.version);
    add("os", filter.os);
    return parameters;
}

}  // namespace Orvane::Server
