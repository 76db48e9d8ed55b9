// The snapshots the server benches upload: a level-result snapshot with the player's balances
// attached, twelve keys of mixed encodings, and the record of snapshot number `seq`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orvane/analytics_pipeline/Analytics_File.h"
#include "orvane/formats/KeyInfo.h"

namespace Orvane::Bench {

// Builds repeatable level-result data: values and time come from `seq` alone, with no clock or
// random source read. The key list is made separately and passed in, so one list of shared KeyInfo
// objects can serve many records.
inline std::vector<Formats::KeyInfoPtr> LevelKeys() {
    const std::pair<const char*, int> keys[] = {{"Level", 5}, {"Won", 1},   {"Moves", 4}, {"Score", 5},
                                                {"Time", 6},  {"Stars", 2}, {"Coins", 5}, {"Gems", 5},
                                                {"Lives", 3}, {"Mode", 9},  {"Ratio", 7}, {"Booster", 8}};
    std::vector<Formats::KeyInfoPtr> out;
    for (int i = 0; i < 12; ++i) {
        out.push_back(std::make_shared<const Formats::KeyInfo>(
            Formats::KeyInfo{.ID = i + 1, .Name = keys[i].first, .EventID = 59, .ValueTypeID = keys[i].second}));
    }
    return out;
}

inline Formats::Analytics_Snapshot LevelSnapshot(const std::vector<Formats::KeyInfoPtr>& keys, std::int32_t seq) {
    using Services::Analytics_File;
    Formats::Analytics_Snapshot snapshot;
    // The same event number that LevelKeys puts in each key; change both together.
    snapshot.EventID = 59;
    // Widened to 64 bits before multiplying, since 215 * 10,000,000 already exceeds an int32.
    snapshot.Snapshot_Time = Analytics_File::BASE_DATE_TIME().AddTicks(std::int64_t{seq} * 10'000'000);
    // Paired with the keys by position, so the order must follow LevelKeys. For seq 7: Won is true
    // (7 % 3 is 1), Score 259, Time 1.75, Stars 3, Coins 1007, Ratio 1.0.
    const Platform::Value values[] = {std::int32_t{seq % 500},
                                      seq % 3 != 0,
                                      std::int16_t(seq % 40),
                                      std::int32_t{seq * 37},
                                      float(seq) * 0.25f,
                                      std::int32_t{seq % 4},
                                      std::int32_t{1000 + seq},
                                      std::int32_t{seq % 90},
                                      std::int32_t{seq % 6},
                                      std::string("classic"),
                                      seq / 7.0,
                                      std::int32_t{'h'}};
    // The bound is the key list's, so `keys` may hold at most twelve entries.
    for (std::size_t i = 0; i < keys.size(); ++i) snapshot.KeysValues.Add(keys[i], values[i]);
    return snapshot;
}

// `seq` both selects the values and is passed on as the record's number.
inline std::vector<std::uint8_t> LevelRecord(const std::vector<Formats::KeyInfoPtr>& keys, std::int32_t seq) {
    return Services::Analytics_File::SnapshotRecord(LevelSnapshot(keys, seq), seq);
}

}  // namespace Orvane::Bench
