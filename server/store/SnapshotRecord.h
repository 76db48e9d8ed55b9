// The rows of the snapshot store and what it reports: one stored snapshot, the snapshots of one
// upload, the outcome of storing them, and the stored counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Orvane::Server {

// One snapshot as stored; keysJson is the stored form of KeyValuesJson. digest is the lowercase
// hex SHA-256 of the record's plain bytes in its upload; empty for a row stored before digests.
struct SnapshotRecord {
    std::int64_t seq = 0;
    std::int32_t version = 0;
    std::int32_t eventId = 0;
    std::int32_t platform = 0;
    std::int64_t timeMs = 0;
    std::string keysJson;
    std::string digest;
};

// The snapshots of one upload file, all of one player.
struct UploadBatch {
    std::string playerId;
    std::vector<SnapshotRecord> records;
};

struct StoreOutcome {
    std::size_t records = 0;  // in the batch
    std::size_t added = 0;    // not stored before
};

struct StoreStats {
    std::int64_t total = 0;
    std::map<std::int32_t, std::int64_t> perEvent;
    std::map<std::string, std::int64_t> perPlayer;
};

}  // namespace Orvane::Server
