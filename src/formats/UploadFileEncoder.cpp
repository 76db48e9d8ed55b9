#include "orvane/formats/UploadFileEncoder.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "orvane/formats/Analytics_Key.h"
#include "orvane/formats/FormatsJson.h"
#include "orvane/formats/UploadFileFormat.h"
#include "orvane/formats/Utf16Text.h"
#include "orvane/platform/crypto/DesCbc.h"
#include "orvane/platform/files/DurableFile.h"

namespace Orvane::Services {

using nlohmann::json;
using Platform::MakeError;
using Platform::Result;
using Platform::Status;
using Platform::Value;

namespace {

std::string SnapshotName(std::size_t index) { return "snapshots[" + std::to_string(index) + "]"; }

// The usual misfits, named plainly; CheckWritesAsGiven catches every other value that would
// not decode back as given.
Status CheckKeepsValue(KeyValueTypes type, const Value& value, const std::string& where) {
    const bool isNone = type == KeyValueTypes::none;
    if (isNone != Platform::IsAbsent(value))
        return MakeError(
            where + ": " +
            (isNone ? "a key without a value type needs null" : "null is only for a key without a value type"));
    const std::int32_t* integer = std::get_if<std::int32_t>(&value);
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
    snapshot.Snapshot_Time =
        UploadFileFormat::BASE_DATE_TIME().AddTicks(decoded.timeMs * DateTime::TicksPerMillisecond);
    for (std::size_t k = 0; k < decoded.keys.size(); ++k) {
        const DecodedKeyValue& item = decoded.keys[k];
        const std::string where = name + ".keys[" + std::to_string(k) + "]";
        const KeyInfo* info = keys.FindKey(item.id, decoded.eventId);
        if (!info) return MakeError(where + ": key id " + std::to_string(item.id) + " is not in the keys-indices file");
        const KeyValueTypes type = KeyValueTypeFromId(info->ValueTypeID);
        ORVANE_RETURN_IF_ERROR(CheckKeepsValue(type, item.value, where));
        Analytics_Key probe{.KeyIndex = item.id, .ValueType = type, .Value = item.value};
        int bits = 0;
        if (auto bytes = probe.ToBinary(bits); !bytes) return MakeError(where + ": " + bytes.error().message);
        // A copy per value: one snapshot may name the same key twice.
        snapshot.KeysValues.Add(std::make_shared<const KeyInfo>(*info), item.value);
    }
    return snapshot;
}

// Numbers by their exact value: a Float key prints the 3 it was given as 3.0, and that is the
// same number; a double is never rounded to compare it with a 64-bit integer.
bool SameNumber(const json& given, const json& stored) {
    if (given.is_number_integer() && stored.is_number_integer())
        return given.get<std::int64_t>() == stored.get<std::int64_t>();
    if (given.is_number_float() && stored.is_number_float()) return given.get<double>() == stored.get<double>();
    // One side is an integer and the other a float. The float must be whole and within [-2^63,
    // 2^63) before it is cast, as a cast from outside that range is undefined; NaN and the
    // infinities fail these tests. So 3 equals 3.0, but 9007199254740993 differs from
    // 9007199254740992.0, although the integer would round to that double.
    const std::int64_t integer = (given.is_number_integer() ? given : stored).get<std::int64_t>();
    const double floating = (given.is_number_float() ? given : stored).get<double>();
    constexpr double integerLimit = 0x1p63;
    return std::trunc(floating) == floating && floating >= -integerLimit && floating < integerLimit &&
           static_cast<std::int64_t>(floating) == integer;
}

// The same JSON value: same kind, and the same number, text or truth value.
bool SameJson(const json& given, const json& stored) {
    // Numbers take their own path because json's == converts an integer to double when the other
    // side is a float, which can hide a difference.
    if (given.is_number() && stored.is_number()) return SameNumber(given, stored);
    return given == stored;
}

// With the default handler dump throws on invalid UTF-8; replacing the bad bytes lets the error
// message be built for such text too.
std::string Shown(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

Status CheckSame(const json& given, const json& stored, const std::string& where, const std::string& note = {}) {
    if (SameJson(given, stored)) return Platform::Ok();
    return MakeError(where + ": " + Shown(given) + " would decode as " + Shown(stored) + note);
}

// Compares what `upload decode` would print for the records with what was given, and names
// the first difference.
Status CheckDecodesBack(const DecodedUpload& upload, const DecodedUpload& stored) {
    // Both sides go through the same conversion, so what is compared is the printed form and not
    // the C++ value types.
    const json given = UploadToJson(upload);
    const json printed = UploadToJson(stored);
    for (const char* field : {"version", "player_id"})
        ORVANE_RETURN_IF_ERROR(CheckSame(given.at(field), printed.at(field), field));
    const json& givenSnapshots = given.at("snapshots");
    const json& printedSnapshots = printed.at("snapshots");
    // Sizes are compared first because the loop indexes both arrays with the same i, and
    // operator[] on a const array does no bounds check. The key lists below get the same
    // treatment.
    if (givenSnapshots.size() != printedSnapshots.size())
        return MakeError("snapshots: " + std::to_string(givenSnapshots.size()) + " given but " +
                         std::to_string(printedSnapshots.size()) + " would decode");
    for (std::size_t i = 0; i < givenSnapshots.size(); ++i) {
        const json& snapshot = givenSnapshots[i];
        const json& decoded = printedSnapshots[i];
        const std::string name = SnapshotName(i);
        for (const char* field : {"seq", "version", "event_id", "platform", "time_ms"})
            ORVANE_RETURN_IF_ERROR(CheckSame(snapshot.at(field), decoded.at(field), name + "." + field));
        const json& keys = snapshot.at("keys");
        const json& decodedKeys = decoded.at("keys");
        if (keys.size() != decodedKeys.size())
            return MakeError(name + ".keys: " + std::to_string(keys.size()) + " given but " +
                             std::to_string(decodedKeys.size()) + " would decode");
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const std::string where = name + ".keys[" + std::to_string(k) + "]";
            ORVANE_RETURN_IF_ERROR(CheckSame(keys[k].at("id"), decodedKeys[k].at("id"), where + ".id"));
            // Taken from the decoded side, where the keys-indices file set it; BuildSnapshot never
            // reads the type given in the input.
            const KeyValueTypes type = stored.snapshots[i].keys[k].type;
            if (auto status = CheckSame(keys[k].at("value"), decodedKeys[k].at("value"), where,
                                        std::string(" (") + KeyValueTypeName(type) + " key)");
                !status)
                return status;
        }
    }
    return Platform::Ok();
}

// The plain stream the device's writer would produce for the records, once it decodes as
// `upload decode` would print the input.
Result<std::vector<std::uint8_t>> PlainWrittenAsGiven(const DecodedUpload& upload,
                                                      const std::vector<Analytics_Snapshot>& snapshots,
                                                      const KeysIndices_File& keys, std::int32_t firstSequenceNumber) {
    ORVANE_ASSIGN_OR_RETURN(auto plain, UploadFileFormat::Header(upload.playerId));
    // Repeats the numbering that EncodeUploadFile checked: same start, same NextSequenceNumber
    // step. If the two drifted apart, the seq comparison below would refuse the input.
    std::int32_t sequenceNumber = firstSequenceNumber;
    for (const Analytics_Snapshot& snapshot : snapshots) {
        const std::vector<std::uint8_t> record = UploadFileFormat::SnapshotRecord(snapshot, sequenceNumber);
        plain.insert(plain.end(), record.begin(), record.end());
        sequenceNumber = UploadFileFormat::NextSequenceNumber(sequenceNumber);
    }
    auto stored = DecodeUploadPlain(plain, keys);
    if (!stored) return MakeError("the records would not decode: " + stored.error().Describe());
    ORVANE_RETURN_IF_ERROR(CheckDecodesBack(upload, *stored));
    return plain;
}

}  // namespace

Result<std::vector<std::uint8_t>> EncodeUploadFile(const DecodedUpload& upload, const KeysIndices_File& keys,
                                                   const UploadEncodeOptions& options) {
    if (upload.version != UploadFileFormat::FORMAT_VERSION)
        return MakeError("version must be " + std::to_string(UploadFileFormat::FORMAT_VERSION));
    if (Utf8ToUtf16(upload.playerId).size() != UploadFileFormat::PLAYER_ID_UNITS)
        return MakeError("player_id must be exactly " + std::to_string(UploadFileFormat::PLAYER_ID_UNITS) +
                         " UTF-16 code units");

    std::vector<Analytics_Snapshot> snapshots;
    std::int32_t expectedSeq = options.firstSequenceNumber;
    for (std::size_t i = 0; i < upload.snapshots.size();
         ++i, expectedSeq = UploadFileFormat::NextSequenceNumber(expectedSeq)) {
        const DecodedSnapshot& decoded = upload.snapshots[i];
        if (decoded.seq != expectedSeq)
            return MakeError(SnapshotName(i) + ".seq is " + std::to_string(decoded.seq) +
                             " but the writer numbers it " + std::to_string(expectedSeq) + " (see --first-seq)");
        ORVANE_ASSIGN_OR_RETURN(auto snapshot, BuildSnapshot(decoded, keys, SnapshotName(i)));
        snapshots.push_back(std::move(snapshot));
    }
    ORVANE_ASSIGN_OR_RETURN(auto plain, PlainWrittenAsGiven(upload, snapshots, keys, options.firstSequenceNumber));
    if (plain.size() > UploadFileFormat::MAX_PLAIN_LENGTH)
        return MakeError("analytics file is full: the plain stream would exceed " +
                         std::to_string(UploadFileFormat::MAX_PLAIN_LENGTH) + " bytes");
    // Written whole and renamed into place, as the device starts a new file.
    ORVANE_ASSIGN_OR_RETURN(auto encrypted, Platform::DesCbc::Encrypt(plain, options.key, options.iv));
    ORVANE_RETURN_IF_ERROR(Platform::ReplaceFileDurably(options.output, encrypted));
    return encrypted;
}

}  // namespace Orvane::Services
