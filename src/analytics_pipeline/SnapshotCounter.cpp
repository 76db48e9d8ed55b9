#include "orvane/analytics_pipeline/SnapshotCounter.h"

#include <algorithm>

#include "orvane/formats/KeysIndices_File.h"
#include "orvane/formats/UploadFileDecoder.h"
#include "orvane/platform/common/ByteReader.h"
#include "orvane/platform/common/ByteWriter.h"
#include "orvane/platform/engine/Log.h"
#include "orvane/platform/files/DurableFile.h"
#include "orvane/platform/settings/Settings.h"

namespace Orvane::Services {

using Platform::MakeError;

namespace {

// Numbers are compared wide and stored as the record's 32-bit field, wrapping as it does.
std::int32_t ToSequenceNumber(std::int64_t number) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(number)));
}

// The highest sequence number in the file; absent when it is missing or cannot be read.
std::optional<std::int64_t> HighestIn(const Analytics_File::Target& target) {
    std::error_code error;
    if (!std::filesystem::exists(target.path, error)) return std::nullopt;
    auto bytes = Platform::ReadWholeFile(target.path);
    if (!bytes) return std::nullopt;
    auto decoded = DecodeUploadFile(*bytes, KeysIndices_File(0, KeysIndices_File::Keys), target.key, target.iv);
    if (!decoded || decoded->snapshots.empty()) return std::nullopt;
    std::int64_t highest = decoded->snapshots.front().seq;
    for (const auto& snapshot : decoded->snapshots) highest = std::max(highest, snapshot.seq);
    return highest;
}

}  // namespace

std::vector<std::uint8_t> SnapshotCounter::EncodeMark(std::int32_t highest) {
    Platform::ByteWriter out;
    out.WriteI32(highest);
    out.WriteI32(~highest);
    return out.Take();
}

Platform::Result<std::int32_t> SnapshotCounter::DecodeMark(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != MARK_LENGTH)
        return MakeError("sequence mark has " + std::to_string(bytes.size()) + " bytes, expected " +
                         std::to_string(MARK_LENGTH));
    Platform::ByteReader in(bytes);
    auto highest = in.ReadI32("sequence mark");
    auto check = in.ReadI32("sequence mark check");
    if (!highest || !check) return MakeError("sequence mark is truncated");
    if (*check != ~*highest) return MakeError("sequence mark fails its check");
    return *highest;
}

std::filesystem::path SnapshotCounter::MarkPath(const Analytics_File::Target& target) {
    return target.path.parent_path() / std::filesystem::path(MARK_FILE_NAME).filename();
}

std::optional<std::int32_t> SnapshotCounter::ReadMark(const Analytics_File::Target& target) const {
    const auto path = MarkPath(target);
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return std::nullopt;
    auto bytes = Platform::ReadWholeFile(path);
    auto mark = bytes ? DecodeMark(*bytes) : Platform::Result<std::int32_t>(bytes.error());
    if (mark) return *mark;
    // The other two sources still hold; a damaged mark can only fail to raise the counter.
    if (target.log) target.log->Warning("Sequence mark ignored: " + mark.error().Describe());
    return std::nullopt;
}

Platform::Status SnapshotCounter::RecoverOnce(const Analytics_File::Target& target) {
    if (recovered_) return Platform::Ok();
    if (!target.settings || target.path.empty())
        return MakeError("no settings or data folder for the sequence counter");
    Platform::Settings& settings = *target.settings;
    // Absent means a fresh install (or a lost counter): the first number is 1.
    std::int64_t next =
        settings.HasKey(Analytics_File::LAST_EVENT_ID_KEY) ? settings.GetInt(Analytics_File::LAST_EVENT_ID_KEY) : 1;
    if (auto mark = ReadMark(target)) next = std::max(next, *mark + std::int64_t{1});
    for (const auto& file : {target, Analytics_File::AwaitingTarget(target)})
        if (auto highest = HighestIn(file)) next = std::max(next, *highest + 1);
    ORVANE_RETURN_IF_ERROR(settings.SetInt(Analytics_File::LAST_EVENT_ID_KEY, ToSequenceNumber(next)));
    recovered_ = true;
    recoveredNext_ = next;
    return Platform::Ok();
}

Platform::Status SnapshotCounter::KeepHighWaterMark(const Analytics_File::Target& target) {
    if (!target.settings || target.path.empty()) return MakeError("no settings or data folder for the sequence mark");
    // The numbers in an accepted file were all handed out by a recovered counter.
    ORVANE_RETURN_IF_ERROR(RecoverOnce(target));
    const std::int32_t next = target.settings->GetInt(Analytics_File::LAST_EVENT_ID_KEY, 1);
    // The recovered start counts too, should the setting go back within the process.
    std::int64_t highest = std::max<std::int64_t>(next, recoveredNext_) - 1;
    if (auto mark = ReadMark(target)) highest = std::max<std::int64_t>(highest, *mark);
    return Platform::ReplaceFileDurably(MarkPath(target), EncodeMark(ToSequenceNumber(highest)));
}

}  // namespace Orvane::Services
