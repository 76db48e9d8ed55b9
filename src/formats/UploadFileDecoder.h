// The reading side of the analytics upload file, for the analytics server and the tools:
// decrypts the file and splits the plain stream into its header and snapshot records, typing
// each key value by the keys-indices file that the device recorded it with.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "orvane/formats/KeyValueTypes.h"
#include "orvane/formats/KeysIndices_File.h"
#include "orvane/platform/common/Result.h"
#include "orvane/platform/common/Value.h"
#include "orvane/platform/crypto/DesBlock.h"

namespace Orvane::Formats {

struct DecodedKeyValue {
    std::int32_t id = 0;
    // Typed by the key's encoding; Absent for `none`. A _Half_Byte_Integer reads back as its 4
    // meaningful bits and a _One_Byte_Integer as 0..255, wherever the record sits.
    Platform::Value value;
    KeyValueTypes type = KeyValueTypes::none;
    // Set by the decoder when the key it typed the value by is the one declared for the record's
    // event, so that a check of the record needs no second lookup to know it; false when the
    // value was typed by another event's key of that id, or built by hand. It tells how the
    // value was read, not what was read: equality leaves it out.
    bool declaredForEvent = false;

    bool operator==(const DecodedKeyValue& other) const {
        return id == other.id && value == other.value && type == other.type;
    }
};

struct DecodedSnapshot {
    std::int64_t seq = 0;
    std::int32_t version = 0;   // record version byte (1)
    std::int32_t eventId = 0;   // low 16 bits of the server event id, 0 for a manual key
    std::int32_t platform = 0;  // platform byte (2 = Android)
    std::int64_t timeMs = 0;    // ms from the base date: the 41-bit field as two's complement
    std::vector<DecodedKeyValue> keys;

    bool operator==(const DecodedSnapshot&) const = default;
};

struct DecodedUpload {
    std::int32_t version = 0;  // format version byte (2)
    std::string playerId;      // the 36 UTF-16 code units of the header, as UTF-8
    std::vector<DecodedSnapshot> snapshots;

    bool operator==(const DecodedUpload&) const = default;
};

// DES-CBC decrypt of a whole upload file.
Platform::Result<std::vector<std::uint8_t>> DecryptUploadFile(std::span<const std::uint8_t> encrypted,
                                                              const Platform::DesBlock& key,
                                                              const Platform::DesBlock& iv);

// Plain stream -> header and records; key values typed by the keys-indices file. Errors carry
// the byte offset in the plain stream.
Platform::Result<DecodedUpload> DecodeUploadPlain(std::span<const std::uint8_t> plain, const KeysIndices_File& keys);

// Receives each record of a plain stream as it is read, with the record's own plain bytes. The
// snapshot is the visitor's to move from; its storage is otherwise reused for the next record.
using SnapshotVisitor = std::function<void(DecodedSnapshot& snapshot, std::span<const std::uint8_t> recordBytes)>;

// DecodeUploadPlain record by record: the header in the result (no snapshots in it), each record
// handed to `visit` in stream order. A malformed record stops the reading with the error that
// DecodeUploadPlain gives; the records before it have been visited by then.
Platform::Result<DecodedUpload> VisitUploadPlain(std::span<const std::uint8_t> plain, const KeysIndices_File& keys,
                                                 const SnapshotVisitor& visit);

// One record's own plain bytes (as a visitor receives them) -> the snapshot; the bytes must
// hold that one record and nothing more.
Platform::Result<DecodedSnapshot> DecodeUploadRecord(std::span<const std::uint8_t> recordBytes,
                                                     const KeysIndices_File& keys);
// The same into `snapshot`, whose key list keeps its storage from the record before: a reader of
// many records keeps one snapshot for all of them.
Platform::Status DecodeUploadRecordInto(std::span<const std::uint8_t> recordBytes, const KeysIndices_File& keys,
                                        DecodedSnapshot& snapshot);

Platform::Result<DecodedUpload> DecodeUploadFile(std::span<const std::uint8_t> encrypted, const KeysIndices_File& keys,
                                                 const Platform::DesBlock& key, const Platform::DesBlock& iv);

}  // namespace Orvane::Formats
