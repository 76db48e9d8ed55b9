/*
 * Turns a control-parameters object or a key index into the bytes of its server file. Both
 * encoders append fields to one ByteWriter in a fixed order and finish through WithChecksum, which
 * adds the closing byte. The layout carries no field tags, so moving or widening a write here
 * shifts what follows it for the reader.
 */
#include "orvane/formats/ControlFilesEncoder.h"

#include "orvane/formats/Utf16Text.h"
#include "orvane/platform/common/ByteWriter.h"

namespace Orvane::Formats {

namespace {

// The leading count is in UTF-16 units, not UTF-8 bytes: a euro sign takes three bytes in text but
// goes out as count 1 and two bytes. Empty text is just a zero count.
void WriteText(Platform::ByteWriter& out, const std::string& text) {
    const std::u16string units = Utf8ToUtf16(text);
    out.WriteI32(static_cast<std::int32_t>(units.size()));
    std::vector<std::uint8_t> bytes;
    AppendUtf16Le(bytes, units);
    out.WriteBytes(bytes);
}

std::vector<std::uint8_t> WithChecksum(Platform::ByteWriter& out) {
    // Summed before the append, so the checksum does not count itself.
    const std::uint8_t checksum = ControlParameters_File::ComputeAdditionChecksum(out.bytes());
    out.WriteU8(checksum);
    return out.Take();
}

}  // namespace

std::vector<std::uint8_t> EncodeControlParameters(const ControlParameters_File& control) {
    Platform::ByteWriter out;
    out.WriteI32(control.ID);
    // These are the bits ControlParameters_File::Parse tests; the master and Android switches
    // alone give 0x01 | 0x08 = 0x09.
    const std::uint8_t flags = (control.isAnalyticsEnabled ? 0x01 : 0) |
                               (control.IsAttachBalancesOnEachEvent ? 0x02 : 0) | (control.IsTrackUI ? 0x04 : 0) |
                               (control.IsAndroidAnalyticsEnabled ? 0x08 : 0) |
                               (control.IsiOSAnalyticsEnabled ? 0x10 : 0);
    out.WriteU8(flags);
    out.WriteI32(control.RegularSnapshotInterval);
    out.WriteI32(control.RegularSnapshotEventID);
    out.WriteI32(static_cast<std::int32_t>(control.AllowedEvents_And_AttachedKeys.size()));
    for (const auto& [eventId, keys] : control.AllowedEvents_And_AttachedKeys) {
        out.WriteI32(eventId);
        out.WriteI32(static_cast<std::int32_t>(keys.size()));
        for (std::int32_t key : keys) out.WriteI32(key);
    }
    return WithChecksum(out);
}

std::vector<std::uint8_t> EncodeKeysIndices(const KeysIndices_File& keys) {
    Platform::ByteWriter out;
    out.WriteI64(keys.TimeStampTicks());
    out.WriteI32(static_cast<std::int32_t>(keys.ParsedKeys().size()));
    // Entries are dereferenced without a check, so none may be null.
    for (const KeyInfoPtr& key : keys.ParsedKeys()) {
        out.WriteI32(key->ID);
        out.WriteU8(key->IsAutoKey ? 0x01 : 0);
        WriteText(out, key->SceneName);
        WriteText(out, key->ObjectName);
        WriteText(out, key->ComponentTypeName);
        WriteText(out, key->PropertyName);
        out.WriteI32(key->ValueTypeID);
        out.WriteI32(key->EventID);
        WriteText(out, key->Name);
    }
    return WithChecksum(out);
}

}  // namespace Orvane::Formats
