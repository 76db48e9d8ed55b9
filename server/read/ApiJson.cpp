/*
 * Turns the read endpoints' results into JSON values and snapshot times into text. Stats, Players
 * and Snapshots each build a list or object first, then move it into the answer, and Text makes
 * the final string. Times pass through SnapshotTimeWriter, which keeps one formatted date between
 * calls; AppendTime starts a fresh writer, so a caller gains from the kept date only by holding a
 * writer itself.
 */
#include "server/read/ApiJson.h"

#include <algorithm>
#include <cstdio>

#include "server/read/SnapshotCursorText.h"
#include "server/store/KeyValuesJson.h"

namespace Orvane::Server {
// Snapshot times count milliseconds from 2018-11-20 00:00:00. Written by hand (the civil date of
// a day count as in Howard Hinnant's civil_from_days), since every record of a page shows one.
std::string ApiJson::TimeText(std::int64_t msFromBase) {
    std::string text;
    AppendTime(text, msFromBase);
    return text;
}

void ApiJson::AppendTime(std::string& out, std::int64_t msFromBase) { SnapshotTimeWriter().Append(out, msFromBase); }

void SnapshotTimeWriter::Append(std::string& out, std::int64_t msFromBase) {
    char text[kRoom];
    out.append(text, Write(text, msFromBase));
}

char* SnapshotTimeWriter::Write(char* out, std::int64_t msFromBase) {
    constexpr std::int64_t kMsPerDay = 86'400'000;
    constexpr std::int64_t kBaseDays = 17'855;  // 2018-11-20 in days from 1970-01-01
    // Rounds down for negative times too: -1 gives day -1 and 86,399,999 ms of that day,
    // 23:59:59.999. Adding 1 before negating keeps the smallest int64 from overflowing here.
    const std::int64_t dayOfBase = msFromBase >= 0 ? msFromBase / kMsPerDay : -((-(msFromBase + 1)) / kMsPerDay) - 1;
    const std::int64_t msOfDay = msFromBase - dayOfBase * kMsPerDay;
    char text[32];
    char* at = text;
    // Holds `at` by reference, so the same lambda fills `text` for the date and `out` for the time
    // once `at` is moved there.
    const auto put = [&](std::int64_t value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
        at += digits;
    };
    // Day 0 is a real day, so the length, not day_, tells whether a date is kept.
    if (!dateLength_ || dayOfBase != day_) {
        // Days from 0000-03-01, so that a leap day ends its year. Day 0 gives z 737,323, era 5,
        // day 6,838 of the era, year 18, day 264 of the year, shifted month 8, which is
        // 2018-11-20.
        const std::int64_t z = dayOfBase + kBaseDays + 719'468;
        const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
        const std::int64_t dayOfEra = z - era * 146'097;
        const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
        const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
        const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
        const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
        const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
        // Two or more digits would be lost by put outside four-digit years, so those take the
        // slower path.
        if (year < 0 || year > 9999) {
            at += std::snprintf(text, 24, "%04lld", static_cast<long long>(year));
        } else {
            put(year, 4);
        }
        *at++ = '-';
        put(month, 2);
        *at++ = '-';
        put(day, 2);
        *at++ = 'T';
        day_ = dayOfBase;
        dateLength_ = static_cast<std::size_t>(at - text);
        std::copy(text, at, date_);
    }
    std::copy(date_, date_ + dateLength_, out);
    at = out + dateLength_;
    put(msOfDay / 3'600'000, 2);
    *at++ = ':';
    put(msOfDay / 60'000 % 60, 2);
    *at++ = ':';
    put(msOfDay / 1000 % 60, 2);
    *at++ = '.';
    put(msOfDay % 1000, 3);
    return at;
}

nlohmann::json ApiJson::Stats(const StoreStats& stats) {
    // Made an object at once, so that a store with no events answers {} and not null.
    nlohmann::json perEvent = nlohmann::json::object();
    for (const auto& [eventId, count] : stats.perEvent) perEvent[std::to_string(eventId)] = count;
    return {{"total", stats.total}, {"per_event", std::move(perEvent)}};
}

nlohmann::json ApiJson::Players(const PlayersPage& page) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& player : page.players)
        list.push_back({{"player", player.playerId}, {"snapshots", player.snapshots}});
    nlohmann::json json = {{"players", std::move(list)}};
    if (page.next) json["next"] = *page.next;
    return json;
}

nlohmann::json ApiJson::Snapshots(const std::string& playerId, const SnapshotPage& page) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& record : page.records) {
        list.push_back({{"seq", record.seq},
                        {"event_id", record.eventId},
                        {"version", record.version},
                        {"platform", record.platform},
                        {"time_ms", record.timeMs},
                        {"time", TimeText(record.timeMs)},
                        {"keys", KeyValuesJson::ToApi(record.keysJson)},
                        {"digest", record.digest}});
    }
    nlohmann::json answer = {{"player", playerId}, {"snapshots", std::move(list)}};
    if (page.next) answer["next"] = SnapshotCursorText::Format(*page.next);
    return answer;
}

std::string ApiJson::Text(const nlohmann::json& json) {
    // The strict handler would throw on invalid UTF-8; `false` leaves non-ASCII characters
    // unescaped.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace Orvane::Server
