#include "orvane/formats/UploadFileFormat.h"

#include "orvane/formats/Analytics_Key.h"
#include "orvane/formats/Utf16Text.h"
#include "orvane/platform/common/BitWriter.h"
#include "orvane/platform/common/ByteWriter.h"

namespace Orvane::Formats {

using Platform::MakeError;
using Platform::Result;

namespace {

constexpr std::size_t MaxKeyRecords = 255;  // the record's key count is 8 bits wide
constexpr unsigned TimeBits = 41;
constexpr unsigned CountBits = 8;
constexpr std::size_t RecordHeaderBytes = 8;  // sequence number, version, event id, platform

struct KeyRecord {
    std::vector<std::uint8_t> bytes;
    // Bits in use in the last byte; 0 means the whole byte counts, as BuildRecord writes 8 bits
    // then.
    int lastByteBits = 0;
};

// The snapshot's encodable keys in order; keys that cannot be encoded are left out.
std::vector<KeyRecord> EncodeKeyRecords(const Analytics_Snapshot& snapshot) {
    std::vector<KeyRecord> records;
    for (const auto& [key, value] : snapshot.KeysValues) {
        // Keys past the 255th encoded one are dropped, since a larger count would not fit its 8
        // bits. Skipped keys don't use up the limit.
        if (records.size() == MaxKeyRecords) break;
        Analytics_Key item;
        item.KeyIndex = key->ID;
        item.ValueType = KeyValueTypeFromId(key->ValueTypeID);
        item.Value = value;
        KeyRecord record;
        auto bytes = item.ToBinary(record.lastByteBits);
        if (!bytes) continue;
        record.bytes = std::move(*bytes);
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<std::uint8_t> BuildRecord(const Analytics_Snapshot& snapshot, std::int32_t sequenceNumber,
                                      const std::vector<KeyRecord>& records) {
    Platform::BitWriter bits;
    bits.WriteBits(static_cast<std::uint64_t>(UploadFileFormat::MillisecondsFromBase(snapshot.Snapshot_Time)),
                   TimeBits);
    bits.WriteBits(records.size(), CountBits);
    const KeyRecord& first = records.front();
    for (std::size_t i = 0; i + 1 < first.bytes.size(); ++i) bits.WriteBits(first.bytes[i], 8);
    bits.WriteBits(first.bytes.back(), first.lastByteBits > 0 ? static_cast<unsigned>(first.lastByteBits) : 8u);
    bits.PadToByte();

    std::size_t size = RecordHeaderBytes + bits.bytes().size();
    for (std::size_t i = 1; i < records.size(); ++i) size += records[i].bytes.size();
    Platform::ByteWriter out;
    out.Reserve(size);
    out.WriteI32(sequenceNumber);
    out.WriteU8(static_cast<std::uint8_t>(snapshot.VersionNumber() & 0xFF));
    out.WriteU16(static_cast<std::uint16_t>(snapshot.EventID & 0xFFFF));
    out.WriteU8(static_cast<std::uint8_t>(Analytics_Snapshot::PlatformID));
    out.WriteBytes(bits.bytes());
    for (std::size_t i = 1; i < records.size(); ++i) out.WriteBytes(records[i].bytes);
    return out.Take();
}

}  // namespace

DateTime UploadFileFormat::BASE_DATE_TIME() { return DateTime::FromCivil(2018, 11, 20); }

std::int64_t UploadFileFormat::MillisecondsFromBase(DateTime time) {
    constexpr std::int64_t perMs = DateTime::TicksPerMillisecond;
    // Wrapping subtraction: only the low 41 bits are kept anyway.
    const auto span = static_cast<std::int64_t>(static_cast<std::uint64_t>(time.Ticks) -
                                                static_cast<std::uint64_t>(BASE_DATE_TIME().Ticks));
    // Division truncates toward zero, so a negative remainder is moved up to make the quotient a
    // floor. For -15000 ticks, -1 and -5000 become -2 and 5000; that is a tie, and the even -2
    // stays. 35000 ticks give 3 and 5000, which rounds to 4.
    std::int64_t quotient = span / perMs;
    std::int64_t remainder = span % perMs;
    if (remainder < 0) {
        remainder += perMs;
        quotient -= 1;
    }
    if (remainder > perMs / 2 || (remainder == perMs / 2 && (quotient & 1) != 0)) quotient += 1;
    return quotient;
}

Result<std::vector<std::uint8_t>> UploadFileFormat::Header(const std::string& playerId) {
    const std::u16string units = Utf8ToUtf16(playerId);
    if (units.size() < PLAYER_ID_UNITS)
        return MakeError("push player id has " + std::to_string(units.size()) +
                         " UTF-16 code units, a new file needs " + std::to_string(PLAYER_ID_UNITS));
    std::vector<std::uint8_t> header{FORMAT_VERSION};
    AppendUtf16Le(header, std::u16string_view(units).substr(0, PLAYER_ID_UNITS));
    return header;
}

std::vector<std::uint8_t> UploadFileFormat::SnapshotRecord(const Analytics_Snapshot& snapshot,
                                                           std::int32_t sequenceNumber) {
    const std::vector<KeyRecord> records = EncodeKeyRecords(snapshot);
    // BuildRecord reads the front record, so an empty list must stop here.
    if (records.empty()) return {};
    return BuildRecord(snapshot, sequenceNumber, records);
}

}  // namespace Orvane::Formats
