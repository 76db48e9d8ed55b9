// The JSON answers of the read endpoints: the stored-snapshot counts of /api/stats, a page of the
// players of /api/players and one player's snapshots of /api/snapshots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/store/SnapshotRecord.h"
#include "server/store/SnapshotStorage.h"

namespace Orvane::Server {

// Writes snapshot times as ApiJson::TimeText does; the date of the last day it wrote is kept for
// the next time on the same day, as a page's records mostly are.
class SnapshotTimeWriter {
public:
    // The most characters a time takes.
    static constexpr std::size_t kRoom = 64;

    void Append(std::string& out, std::int64_t msFromBase);
    // The same written at `at`, which has room for kRoom characters; where it ended.
    char* Write(char* at, std::int64_t msFromBase);

private:
    std::int64_t day_ = 0;
    char date_[32] = {};
    std::size_t dateLength_ = 0;  // 0 until a date is kept
};

class ApiJson {
public:
    // {"total": N, "per_event": {"58": N, ...}}: its size does not grow with the players.
    static nlohmann::json Stats(const StoreStats& stats);
    // {"players": [{"player": ID, "snapshots": N}, ...], "next": ID}, "next" only when more follow.
    static nlohmann::json Players(const PlayersPage& page);

    // {"player": ID, "snapshots": [{"seq", "event_id", "version", "platform", "time_ms", "time",
    // "keys", "digest"}, ...], "next": "SEQ.DIGEST"}; "time" is the wall-clock reading
    // "YYYY-MM-DDTHH:MM:SS.mmm" the device recorded, with no zone; "next" only when more rows
    // follow the page.
    static nlohmann::json Snapshots(const std::string& playerId, const SnapshotPage& page);

    // "YYYY-MM-DDTHH:MM:SS.mmm", the wall-clock reading of a snapshot time (ms from 2018-11-20).
    static std::string TimeText(std::int64_t msFromBase);
    // The same appended to `out`.
    static void AppendTime(std::string& out, std::int64_t msFromBase);

    // Compact text; invalid UTF-8 becomes U+FFFD rather than an error.
    static std::string Text(const nlohmann::json& json);
};

}  // namespace Orvane::Server
