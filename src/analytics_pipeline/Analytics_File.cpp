#include "analytics_pipeline/Analytics_File.h"

#include <optional>

#include "analytics_pipeline/Analytics_Key.h"
#include "analytics_pipeline/KeysIndices_File.h"
#include "analytics_pipeline/UploadFileDecoder.h"
#include "analytics_pipeline/DurableFile.h"
#include "analytics_pipeline/Utf16Text.h"
#include "core/DataManager.h"
#include "core/ServicesContext.h"
#include "platform/common/BitWriter.h"
#include "platform/common/ByteWriter.h"
#include "platform/crypto/DesCbc.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/settings/Settings.h"

namespace Orvane::Services {

using Platform::DesCbc;
using Platform::MakeError;
using Platform::Result;

namespace {

constexpr std::size_t MaxKeyRecords = 255;  // the record's key count is 8 bits wide
constexpr unsigned TimeBits = 41;
constexpr unsigned CountBits = 8;
constexpr std::size_t RecordHeaderBytes = 8;  // sequence number, version, event id, platform

struct KeyRecord {
    std::vector<std::uint8_t> bytes;
    int lastByteBits = 0;
};

// The snapshot's encodable keys in order; keys that cannot be encoded are left out.
std::vector<KeyRecord> EncodeKeyRecords(const Analytics_Snapshot& snapshot) {
    std::vector<KeyRecord> records;
    for (const auto& [key, value] : snapshot.KeysValues) {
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
    bits.WriteBits(static_cast<std::uint64_t>(Analytics_File::MillisecondsFromBase(snapshot.Snapshot_Time)), TimeBits);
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

// What an append starts from: the file as saved and its plain tail.
struct ExistingFile {
    std::vector<std::uint8_t> encrypted;
    Platform::DesCbcTail tail;
};

Result<ExistingFile> ReadExisting(const Analytics_File::Target& target) {
    auto bytes = ReadWholeFile(target.path);
    if (!bytes) return bytes.error();
    auto tail = DesCbc::ReadTail(*bytes, target.key, target.iv);
    if (!tail) return tail.error();
    if (tail->plainLength < Analytics_File::HEADER_LENGTH)
        return MakeError("plain stream of " + std::to_string(tail->plainLength) + " bytes is shorter than its header");
    return ExistingFile{std::move(*bytes), std::move(*tail)};
}

std::int32_t NextSequenceNumber(std::int32_t current) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(current) + 1u);
}

// The settings lost the counter (reset or damaged) while the upload file survived: counting
// again from 1 would give new snapshots the numbers of those in the file, and the server keeps
// one snapshot per number. Numbering goes on after the file's highest number instead.
std::int32_t CounterAfterRecordsOf(const std::vector<std::uint8_t>& encrypted, const Analytics_File::Target& target,
                                   std::int32_t counter) {
    auto decoded = DecodeUploadFile(encrypted, KeysIndices_File(0, KeysIndices_File::Keys), target.key, target.iv);
    if (!decoded) return counter;
    for (const DecodedSnapshot& snapshot : decoded->snapshots) {
        const auto seq = static_cast<std::int32_t>(snapshot.seq);
        if (seq >= counter) counter = NextSequenceNumber(seq);
    }
    target.settings->SetInt(Analytics_File::LAST_EVENT_ID_KEY, counter);
    return counter;
}

}  // namespace

DateTime Analytics_File::BASE_DATE_TIME() { return DateTime::FromCivil(2018, 11, 20); }

std::int64_t Analytics_File::MillisecondsFromBase(DateTime time) {
    constexpr std::int64_t perMs = DateTime::TicksPerMillisecond;
    // Wrapping subtraction: only the low 41 bits are kept anyway.
    const auto span = static_cast<std::int64_t>(static_cast<std::uint64_t>(time.Ticks) -
                                                static_cast<std::uint64_t>(BASE_DATE_TIME().Ticks));
    std::int64_t quotient = span / perMs;
    std::int64_t remainder = span % perMs;
    if (remainder < 0) {
        remainder += perMs;
        quotient -= 1;
    }
    if (remainder > perMs / 2 || (remainder == perMs / 2 && (quotient & 1) != 0)) quotient += 1;
    return quotient;
}

Result<std::vector<std::uint8_t>> Analytics_File::Header(const std::string& playerId) {
    const std::u16string units = Utf8ToUtf16(playerId);
    if (units.size() < PLAYER_ID_UNITS)
        return MakeError("push player id has " + std::to_string(units.size()) + " UTF-16 code units, a new file needs " +
                         std::to_string(PLAYER_ID_UNITS));
    std::vector<std::uint8_t> header{FORMAT_VERSION};
    AppendUtf16Le(header, std::u16string_view(units).substr(0, PLAYER_ID_UNITS));
    return header;
}

std::vector<std::uint8_t> Analytics_File::SnapshotRecord(const Analytics_Snapshot& snapshot,
                                                         std::int32_t sequenceNumber) {
    const std::vector<KeyRecord> records = EncodeKeyRecords(snapshot);
    if (records.empty()) return {};
    return BuildRecord(snapshot, sequenceNumber, records);
}

Analytics_File::Target Analytics_File::DeviceTarget() {
    const ServicesContext& context = Context();
    Target target{.path = {},
                  .settings = context.settings,
                  .playerId = DataManager::OneSignalPlayerId(),
                  .key = Config().analyticsKey,
                  .iv = Config().analyticsIv};
    if (context.engine) {
        target.path = context.engine->PersistentDataPath() + ANALYTICS_FILE_NAME;
        target.log = &context.engine->GetLog();
    }
    return target;
}

Result<std::vector<std::uint8_t>> Analytics_File::GenerateBytes(const std::vector<Analytics_Snapshot>& Snapshots,
                                                                bool IsAppend) {
    return GenerateBytes(Snapshots, IsAppend, DeviceTarget());
}

Result<std::vector<std::uint8_t>> Analytics_File::GenerateBytes(const std::vector<Analytics_Snapshot>& Snapshots,
                                                                bool IsAppend, const Target& target) {
    if (!target.settings || target.path.empty()) return MakeError("no settings or data folder to write the analytics file");
    Platform::Settings& settings = *target.settings;
    const bool counterLost = !settings.HasKey(LAST_EVENT_ID_KEY);
    if (counterLost) settings.SetInt(LAST_EVENT_ID_KEY, 1);
    std::int32_t counter = settings.GetInt(LAST_EVENT_ID_KEY, 1);

    // Either the existing file and its tail (append), or a new plain stream starting with the header.
    std::optional<ExistingFile> existing;
    std::vector<std::uint8_t> morePlain;
    std::error_code existsError;
    if (IsAppend && std::filesystem::exists(target.path, existsError)) {
        auto read = ReadExisting(target);
        if (read) {
            existing = std::move(*read);
            if (counterLost) counter = CounterAfterRecordsOf(existing->encrypted, target, counter);
        } else {
            auto header = Header(target.playerId);
            if (!header) return header.error();
            auto aside = MoveAside(target.path, ".corrupt");
            if (!aside) return aside.error();
            if (target.log)
                target.log->Error("Analytics file could not be read (" + read.error().Describe() + "); moved aside as " +
                                  aside->filename().string() + ", starting a new file");
            morePlain = std::move(*header);
        }
    } else {
        auto header = Header(target.playerId);
        if (!header) return header.error();
        morePlain = std::move(*header);
    }
    const std::size_t oldPlainLength = existing ? existing->tail.plainLength : 0;

    for (const Analytics_Snapshot& snapshot : Snapshots) {
        const std::vector<KeyRecord> records = EncodeKeyRecords(snapshot);
        if (records.empty()) continue;
        const std::int32_t sequenceNumber = counter;
        // Stored as taken before anything else can fail: a failed write leaves a gap, never a reuse.
        counter = NextSequenceNumber(counter);
        settings.SetInt(LAST_EVENT_ID_KEY, counter);
        // A counter that did not stick (settings write failed) would hand this number out again,
        // and the server keeps one snapshot per number: the event is dropped instead.
        if (settings.GetInt(LAST_EVENT_ID_KEY) != counter)
            return MakeError("the sequence counter could not be saved in the settings");
        const std::vector<std::uint8_t> record = BuildRecord(snapshot, sequenceNumber, records);
        if (oldPlainLength + morePlain.size() + record.size() > MAX_PLAIN_LENGTH)
            return MakeError("analytics file is full: the plain stream would exceed " + std::to_string(MAX_PLAIN_LENGTH) +
                             " bytes");
        morePlain.insert(morePlain.end(), record.begin(), record.end());
    }

    std::vector<std::uint8_t> encrypted;
    if (existing) {
        encrypted = std::move(existing->encrypted);
        if (auto status = DesCbc::Append(encrypted, existing->tail, morePlain, target.key, target.iv); !status)
            return status.error();
    } else {
        auto fresh = DesCbc::Encrypt(morePlain, target.key, target.iv);
        if (!fresh) return fresh.error();
        encrypted = std::move(*fresh);
    }
    if (auto status = ReplaceFileDurably(target.path, encrypted); !status) return status.error();
    return encrypted;
}

}  // namespace Orvane::Services
