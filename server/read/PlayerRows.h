// Rows that arrive player by player (a query ordered by player id), handed on one whole player
// at a time, so a scan holds one player's snapshots, never the store's.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/store/SnapshotRecord.h"

namespace Orvane::Server {

class PlayerRows {
public:
    using Take = std::function<void(const std::string& playerId, const std::vector<SnapshotRecord>& records)>;

    explicit PlayerRows(Take take) : take_(std::move(take)) {}

    void Add(std::string_view playerId, SnapshotRecord record) {
        if (playerId != playerId_) {
            Finish();
            playerId_ = playerId;
        }
        records_.push_back(std::move(record));
    }

    // Hands on the last player's rows.
    void Finish() {
        if (!records_.empty()) take_(playerId_, records_);
        records_.clear();
    }

private:
    Take take_;
    std::string playerId_;
    std::vector<SnapshotRecord> records_;
};

}  // namespace Orvane::Server
