// The rows of the snapshot store and what it reports: one stored snapshot, the snapshots of one
// upload, the outcome of storing them, and the stored counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/store/SnapshotFacts.h"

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
    // Where the record's validated plain bytes sit in its batch's `plain` (length 0: none).
    std::uint32_t plainOffset = 0;
    std::uint32_t plainLength = 0;
};

struct KeptKeysFile;

// The snapshots of one upload file, all of one player.
// An upload decoded from its file also carries the records' plain bytes, one after another, the
// keys file they are valid under, and each record's facts; a batch made of stored records alone
// (taken over from an older store, or made by hand) has none of them, and its facts are read
// from the records' key values.
struct UploadBatch {
    std::string playerId;
    std::vector<SnapshotRecord> records;
    std::vector<std::uint8_t> plain;
    std::shared_ptr<const KeptKeysFile> keysFile;
    std::vector<SnapshotFacts> facts;  // one per record, or none
    // When set, the upload is counted as accepted in this hour (see UploadAnswers.h), in the
    // transaction that stores it.
    std::optional<std::int64_t> acceptedHour;
    // Made by the decoder with the plain bytes, or else empty: the key set of all the records in
    // their order (UploadRowFormat's layout, every digest a SHA-256), their plain bytes lying one
    // after another in `plain`, so an upload whose records are all new is stored as it came.
    std::vector<std::uint8_t> keySet;
    // Set for a file the server knows stored (a re-send of it), which the batch then stands for
    // without its records, to be counted as accepted alone: the store's ConnectionsOpened when the
    // file was stored. A store that has connected again since (perhaps to another database) counts
    // nothing and answers `stale`: the file is then decoded and stored the full way.
    std::optional<std::uint64_t> knownStoredUnder;
};

struct StoreOutcome {
    std::size_t records = 0;  // in the batch
    std::size_t added = 0;    // not stored before
    bool stale = false;       // see UploadBatch::knownStoredUnder
};

struct StoreStats {
    std::int64_t total = 0;
    std::map<std::int32_t, std::int64_t> perEvent;
    std::map<std::string, std::int64_t> perPlayer;
};

}  // namespace Orvane::Server
