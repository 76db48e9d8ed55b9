#include "server/read/ApiJson.h"

#include <chrono>
#include <cstdio>

#include "server/read/SnapshotCursorText.h"
#include "server/store/KeyValuesJson.h"

namespace Orvane::Server {
// Snapshot times count milliseconds from 2018-11-20 00:00:00.
std::string ApiJson::TimeText(std::int64_t msFromBase) {
    using namespace std::chrono;
    constexpr sys_days base = year{2018} / November / 20;
    const auto instant = time_point<system_clock, milliseconds>(base) + milliseconds(msFromBase);
    const auto day = floor<days>(instant);
    const year_month_day date(day);
    const hh_mm_ss clock(instant - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

nlohmann::json ApiJson::Stats(const StoreStats& stats) {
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
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace Orvane::Server
