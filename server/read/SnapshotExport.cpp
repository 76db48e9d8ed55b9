/*
 * Turns snapshot records into CSV rows or JSON Lines, one record per call, so an export can be
 * streamed. The constructor fixes the key columns, and Header and Line both walk that same list,
 * which keeps the cells under their headings. Keys the catalog cannot name are kept too, under
 * their number.
 */
#include "server/read/SnapshotExport.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "server/read/ApiJson.h"
#include "server/read/FigureCsv.h"
#include "server/store/KeyValuesJson.h"

namespace Orvane::Server {
namespace {

std::string CsvValue(const nlohmann::json& value) {
    // A string is written without JSON quotes. A null gives an empty cell, the same as a key the
    // record lacks.
    if (value.is_string()) return FigureCsv::Text(value.get<std::string>());
    if (value.is_null()) return "";
    return FigureCsv::Text(ApiJson::Text(value));
}

}  // namespace

SnapshotExport::SnapshotExport(const KeyCatalog& catalog, std::vector<std::string> keyNames, Form form)
    : catalog_(catalog), keyNames_(std::move(keyNames)), form_(form) {
    // Sorting brings equal names together for unique, so a name declared for several events gets
    // one column.
    std::sort(keyNames_.begin(), keyNames_.end());
    keyNames_.erase(std::unique(keyNames_.begin(), keyNames_.end()), keyNames_.end());
}

const char* SnapshotExport::ContentType() const {
    return form_ == Form::Csv ? "text/csv; charset=utf-8" : "application/x-ndjson; charset=utf-8";
}

std::string SnapshotExport::Header() const {
    if (form_ == Form::JsonLines) return "";
    std::string line = "player,seq,time,time_ms,event,event_id";
    for (const std::string& name : keyNames_) line += "," + FigureCsv::Text(name);
    return line + ",other_keys\r\n";
}

std::string SnapshotExport::Line(const std::string& playerId, const SnapshotRecord& record) const {
    nlohmann::json named = nlohmann::json::object();
    nlohmann::json other = nlohmann::json::object();
    const nlohmann::json keys = KeyValuesJson::ToApi(record.keysJson);
    // Anything but an array leaves both objects empty, and the row is still written, without keys.
    if (keys.is_array()) {
        for (const auto& key : keys) {
            const std::int32_t id = key.value("id", 0);
            // The event takes part in the lookup. An unnamed id 7 is filed in other as "key 7".
            const std::string name = catalog_.NameOf(id, record.eventId);
            (name.empty() ? other["key " + std::to_string(id)] : named[name]) = key["value"];
        }
    }
    const std::string time = ApiJson::TimeText(record.timeMs);
    const std::string event = KeyCatalog::EventName(record.eventId);
    if (form_ == Form::JsonLines) {
        // JSON Lines has no fixed columns, so the unnamed keys join the named ones in a single
        // object.
        for (auto& [name, value] : other.items()) named[name] = value;
        const nlohmann::json line = {{"player", playerId},       {"seq", record.seq}, {"time", time},
                                     {"time_ms", record.timeMs}, {"event", event},    {"event_id", record.eventId},
                                     {"keys", std::move(named)}};
        return ApiJson::Text(line) + "\n";
    }
    std::string line = FigureCsv::Text(playerId) + "," + std::to_string(record.seq) + "," + time + "," +
                       std::to_string(record.timeMs) + "," + FigureCsv::Text(event) + "," +
                       std::to_string(record.eventId);
    // Only names in keyNames_ get a cell, so that list must cover what the catalog can return.
    for (const std::string& name : keyNames_) {
        const auto found = named.find(name);
        line += "," + (found == named.end() ? std::string{} : CsvValue(*found));
    }
    return line + "," + (other.empty() ? std::string{} : FigureCsv::Text(ApiJson::Text(other))) + "\r\n";
}

}  // namespace Orvane::Server
