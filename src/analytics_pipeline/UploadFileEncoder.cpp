/*
 * Turns a decoded upload back into file bytes by checking it, rebuilding its snapshots and handing
 * them to Analytics_File::GenerateBytes. EncodeUploadFile checks the header fields and the
 * numbering, while BuildSnapshot converts one snapshot at a time and puts each value through
 * CheckKeepsValue and a trial encoding. The first failure ends the call, and the writer runs only
 * after every snapshot has passed, so refused input never reaches it.
 */
#include "analytics_pipeline/UploadFileEncoder.h"

#include <algorithm>

#include "analytics_pipeline/Analytics_File.h"
#include "analytics_pipeline/Analytics_Key.h"
#include "analytics_pipeline/Utf16Text.h"
#include "platform/settings/MemorySettings.h"

namespace Orvane::Services {

using Platform::MakeError;
using Platform::Result;
using Platform::Status;
using Platform::Value;

namespace {

// Prefixes the error messages, so a failure names its place in the input, such as
// snapshots[2].keys[0].
std::string SnapshotName(std::size_t index) { return "snapshots[" + std::to_string(index) + "]"; }

// Values that the encoding would store differently from what was given are refused, so the
// file decodes back to its input.
Status CheckKeepsValue(KeyValueTypes type, const Value& value, const std::string& where) {
    const bool isNone = type == KeyValueTypes::none;
    // The two flags must agree: a key without a value type takes only null, and a key with one
    // never takes null.
    if (isNone != Platform::IsAbsent(value))
        return MakeError(where + ": " + (isNone ? "a key without a value type needs null" : "null is only for a key without a value type"));
    const std::int32_t* integer = std::get_if<std::int32_t>(&value);
    // The range applies only when the value is held as a 32-bit integer: 15 passes and 16 is
    // refused. A value held as another type gets through here and is left to the trial encoding in
    // BuildSnapshot.
    if (type == KeyValueTypes::_Half_Byte_Integer && integer && (*integer < 0 || *integer > 15))
        return MakeError(where + ": " + std::to_string(*integer) + " does not fit in 4 bits");
    if (type == KeyValueTypes::_One_Byte_Integer && integer && (*integer < 0 || *integer > 255))
        return MakeError(where + ": " + std::to_string(*integer) + " does not fit in 8 bits");
    return Platform::Ok();
}

Result<Analytics_Snapshot> BuildSnapshot(const DecodedSnapshot& decoded, const KeysIndices_File& keys,
                                         const std::string& name) {
    if (decoded.version != Analytics_Snapshot::CurrentVersionNumber)
        return MakeError(name + ".version must be " + std::to_string(Analytics_Snapshot::CurrentVersionNumber));
    if (decoded.platform != Analytics_Snapshot::PlatformID)
        return MakeError(name + ".platform must be " + std::to_string(Analytics_Snapshot::PlatformID));
    if (decoded.keys.empty()) return MakeError(name + ".keys is empty: the writer records no snapshot without keys");
    if (decoded.keys.size() > 255) return MakeError(name + ".keys has more than 255 entries");

    Analytics_Snapshot snapshot;
    snapshot.EventID = decoded.eventId;
    // The decoded time counts milliseconds from BASE_DATE_TIME, so it is scaled to ticks before it
    // is added to that date.
    snapshot.Snapshot_Time = Analytics_File::BASE_DATE_TIME().AddTicks(decoded.timeMs * DateTime::TicksPerMillisecond);
    for (std::size_t k = 0; k < decoded.keys.size(); ++k) {
        const DecodedKeyValue& item = decoded.keys[k];
        const std::string where = name + ".keys[" + std::to_string(k) + "]";
        // The lookup takes the event as well as the id, and the key's value type comes from the
        // entry found, not from the input.
        const KeyInfo* info = keys.FindKey(item.id, decoded.eventId);
        if (!info) return MakeError(where + ": key id " + std::to_string(item.id) + " is not in the keys-indices file");
        const KeyValueTypes type = KeyValueTypeFromId(info->ValueTypeID);
        if (auto status = CheckKeepsValue(type, item.value, where); !status) return status.error();
        Analytics_Key probe{.KeyIndex = item.id, .ValueType = type, .Value = item.value};
        int bits = 0;
        // The encoded bytes are thrown away. Encoding each value here lets a failure be reported
        // with the snapshot and key it belongs to, before the writer starts.
        if (auto bytes = probe.ToBinary(bits); !bytes) return MakeError(where + ": " + bytes.error().message);
        // A copy per value: one snapshot may name the same key twice.
        snapshot.KeysValues.Add(std::make_shared<const KeyInfo>(*info), item.value);
    }
    return snapshot;
}

}  // namespace

Result<std::vector<std::uint8_t>> EncodeUploadFile(const DecodedUpload& upload, const KeysIndices_File& keys,
                                                   const UploadEncodeOptions& options) {
    if (upload.version != Analytics_File::FORMAT_VERSION)
        return MakeError("version must be " + std::to_string(Analytics_File::FORMAT_VERSION));
    // The length is counted after conversion to UTF-16, so a character outside the basic plane
    // counts as two units, whatever its UTF-8 length.
    if (Utf8ToUtf16(upload.playerId).size() != Analytics_File::PLAYER_ID_UNITS)
        return MakeError("player_id must be exactly " + std::to_string(Analytics_File::PLAYER_ID_UNITS) +
                         " UTF-16 code units");

    std::vector<Analytics_Snapshot> snapshots;
    std::int64_t expectedSeq = options.firstSequenceNumber;
    for (std::size_t i = 0; i < upload.snapshots.size(); ++i, ++expectedSeq) {
        const DecodedSnapshot& decoded = upload.snapshots[i];
        // Numbers must run without gaps or repeats: with a first number of 5, the third snapshot
        // must carry 7.
        if (decoded.seq != expectedSeq)
            return MakeError(SnapshotName(i) + ".seq is " + std::to_string(decoded.seq) + " but the writer numbers it " +
                             std::to_string(expectedSeq) + " (see --first-seq)");
        auto snapshot = BuildSnapshot(decoded, keys, SnapshotName(i));
        if (!snapshot) return snapshot.error();
        snapshots.push_back(std::move(*snapshot));
    }

    Platform::MemorySettings counter;
    // The writer gets a counter of its own in memory, starting at the same first number the loop
    // checked against, so no stored setting is touched. The target only points to it, so it has to
    // live until GenerateBytes returns.
    counter.SetInt(Analytics_File::LAST_EVENT_ID_KEY, options.firstSequenceNumber);
    const Analytics_File::Target target{.path = options.output,
                                        .settings = &counter,
                                        .playerId = upload.playerId,
                                        .key = options.key,
                                        .iv = options.iv};
    return Analytics_File::GenerateBytes(snapshots, false, target);
}

}  // namespace Orvane::Services
