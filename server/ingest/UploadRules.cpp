#include "server/ingest/UploadRules.h"

#include <string>
#include <variant>

#include "orvane/formats/KeyValueTypes.h"

namespace Orvane::Server {

bool UploadRules::IsSnapshotEventId(std::int32_t eventId) {
    return eventId == 0 || (eventId >= 50 && eventId <= 73) || eventId == 80;
}

namespace {

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Whether the key is declared for a record of this event with the type it was read as. The decoder
// typed it by the key declared for the event, or else by the first key of that id; in the first
// case it says so, and the key is declared with its type without a lookup of it again.
bool Declared(const Formats::DecodedKeyValue& key, std::int32_t eventId, const Formats::KeysIndices_File& keys) {
    if (key.declaredForEvent) return true;
    const auto declaredFor = [&](std::int32_t event) {
        const Formats::KeyInfo* info = keys.FindKey(key.id, event);
        return info && info->ID == key.id && info->EventID == event &&
               Formats::KeyValueTypeFromId(info->ValueTypeID) == key.type;
    };
    if (declaredFor(eventId) || declaredFor(UploadRules::kBalanceEventId)) return true;
    // A manually recorded key keeps event id 0 and is declared for the event it was recorded for.
    if (eventId != 0 || key.id < 1) return false;
    const Formats::KeyInfo* info = keys.FindKey(key.id, eventId);
    return info && info->ID == key.id && Formats::KeyValueTypeFromId(info->ValueTypeID) == key.type;
}

// Text as a device writes it: UTF-16 without unpaired surrogates (read back as U+FFFD) and without
// control characters other than tab and line breaks.
bool WellFormedText(const std::string& utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return false;
        if (c == 0xEF && utf8.compare(i, 3, "\xEF\xBF\xBD") == 0) return false;
    }
    return true;
}

bool WellFormedValue(const Platform::Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return WellFormedText(*text);
    if (const auto* unit = std::get_if<char16_t>(&value)) return *unit >= 0x20 && (*unit < 0xD800 || *unit > 0xDFFF);
    return true;
}

}  // namespace

Platform::Status UploadRules::CheckPlayerId(std::string_view playerId) {
    bool canonical = playerId.size() == 36;
    for (std::size_t i = 0; canonical && i < playerId.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        canonical = dash ? playerId[i] == '-' : IsLowerHex(playerId[i]);
    }
    if (canonical) return Platform::Ok();
    return Platform::MakeError(
        "the header's player id is not a push-service player id (a UUID: 8-4-4-4-12 "
        "lowercase hex digits)");
}

Platform::Status UploadRules::CheckHeader(std::int32_t formatVersion) {
    if (formatVersion == kFormatVersion) return Platform::Ok();
    return Platform::MakeError("format version " + std::to_string(formatVersion) + ", expected " +
                               std::to_string(kFormatVersion));
}

Platform::Status UploadRules::CheckSequence(std::size_t index, std::optional<std::int64_t> previous, std::int64_t seq) {
    if (seq >= 1 && (!previous || seq <= *previous + kLargestGap)) return Platform::Ok();
    return Platform::MakeError("record " + std::to_string(index + 1) + " has sequence number " + std::to_string(seq) +
                               (seq < 1 ? ", not positive" : ", too far above the record before it"));
}

Platform::Status UploadRules::CheckRecord(std::size_t index, const Formats::DecodedSnapshot& snapshot,
                                          const Formats::KeysIndices_File& keys) {
    // The record's name is put together only for a refusal: this runs for every record.
    const auto which = [&] {
        return "record " + std::to_string(index + 1) + " (seq " + std::to_string(snapshot.seq) + ")";
    };
    if (snapshot.version != kRecordVersion) {
        return Platform::MakeError(which() + " has record version " + std::to_string(snapshot.version) + ", expected " +
                                   std::to_string(kRecordVersion));
    }
    if (snapshot.platform != kPlatform) {
        return Platform::MakeError(which() + " has platform " + std::to_string(snapshot.platform) + ", expected " +
                                   std::to_string(kPlatform));
    }
    if (!IsSnapshotEventId(snapshot.eventId)) {
        return Platform::MakeError(which() + " has event id " + std::to_string(snapshot.eventId) +
                                   ", not one of the snapshot events");
    }
    for (const Formats::DecodedKeyValue& key : snapshot.keys) {
        if (!Declared(key, snapshot.eventId, keys)) {
            return Platform::MakeError(which() + " has key " + std::to_string(key.id) +
                                       ", not declared with that type for event " + std::to_string(snapshot.eventId));
        }
        if (!WellFormedValue(key.value)) {
            return Platform::MakeError(which() + " has key " + std::to_string(key.id) + " with text not well-formed");
        }
    }
    return Platform::Ok();
}

}  // namespace Orvane::Server
