#include "orvane/analytics_pipeline/Analytics_File.h"

#include <algorithm>
#include <optional>

#include "orvane/core/DataManager.h"
#include "orvane/core/ServicesContext.h"
#include "orvane/formats/DurableFile.h"
#include "orvane/formats/KeysIndices_File.h"
#include "orvane/formats/UploadFileDecoder.h"
#include "orvane/formats/UploadFileRedo.h"
#include "orvane/platform/crypto/DesCbc.h"
#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/engine/Log.h"
#include "orvane/platform/settings/Settings.h"

namespace Orvane::Services {

using Platform::DesCbc;
using Platform::MakeError;
using Platform::Result;

namespace {

// How far back a redo record may reach before the file's data is flushed and a new record
// starts: the record then stays inside one page of the settings database.
constexpr std::size_t RedoSpanLimit = 1024;

// What an append starts from: the file as saved and its plain tail.
struct ExistingFile {
    std::vector<std::uint8_t> encrypted;
    Platform::DesCbcTail tail;
};

Result<ExistingFile> ReadExisting(std::vector<std::uint8_t> bytes, const Analytics_File::Target& target) {
    ORVANE_ASSIGN_OR_RETURN(auto tail, DesCbc::ReadTail(bytes, target.key, target.iv));
    if (tail.plainLength < Analytics_File::HEADER_LENGTH)
        return MakeError("plain stream of " + std::to_string(tail.plainLength) + " bytes is shorter than its header");
    return ExistingFile{std::move(bytes), std::move(tail)};
}

// The redo record left in the settings, when it is sound; a damaged one is dropped with one
// log line and never applied.
std::optional<UploadFileRedo> SavedRedo(const Analytics_File::Target& target) {
    Platform::Settings& settings = *target.settings;
    if (!settings.HasKey(UploadFileRedo::SETTING_KEY)) return std::nullopt;
    auto redo = UploadFileRedo::Decode(settings.GetString(UploadFileRedo::SETTING_KEY));
    if (redo) return std::move(*redo);
    if (target.log) target.log->Warning("Analytics file redo record ignored: " + redo.error().Describe());
    settings.DeleteKey(UploadFileRedo::SETTING_KEY);
    settings.Commit();
    return std::nullopt;
}

// Whether `redo` was made for this file, whole or cut short: the blocks it names are the file's,
// and the file has not grown past it since.
bool BelongsTo(const UploadFileRedo& redo, std::span<const std::uint8_t> file) {
    if (file.size() < redo.offset || file.size() > redo.End()) return false;
    if (file.size() < UploadFileRedo::IDENTITY_OFFSET + DesCbc::BlockSize) return false;
    return std::equal(redo.before.begin(), redo.before.end(), file.begin() + (redo.offset - DesCbc::BlockSize)) &&
           std::equal(redo.identity.begin(), redo.identity.end(), file.begin() + UploadFileRedo::IDENTITY_OFFSET);
}

bool IsWhole(const UploadFileRedo& redo, std::span<const std::uint8_t> file) {
    return file.size() == redo.End() && std::equal(redo.tail.begin(), redo.tail.end(), file.begin() + redo.offset);
}

// A write cut short by a crash is finished from its redo record (and flushed); returns the file's
// bytes as that write made them.
Platform::Result<std::vector<std::uint8_t>> FinishInterruptedWrite(const Analytics_File::Target& target,
                                                                   const UploadFileRedo& redo,
                                                                   std::vector<std::uint8_t> file) {
    ORVANE_RETURN_IF_ERROR(WriteInPlace(target.path, redo.offset, redo.tail, true));
    file.resize(redo.offset);
    file.insert(file.end(), redo.tail.begin(), redo.tail.end());
    if (target.log)
        target.log->Warning("Analytics file: an interrupted write was finished from its redo record (" +
                            std::to_string(redo.tail.size()) + " bytes at " + std::to_string(redo.offset) + ")");
    return file;
}

// A file cut short with no redo record to finish it: the bytes before the cut are those of the
// last writes, so the plain stream up to its last whole record is what the file held before the
// write that was cut. Records are told apart by the keys-indices file they were written with.
Result<std::vector<std::uint8_t>> RolledBack(std::span<const std::uint8_t> file, const Analytics_File::Target& target) {
    constexpr std::size_t MaxCut = 4096;  // a cut write reaches back no further than this
    const std::size_t whole = file.size() / DesCbc::BlockSize * DesCbc::BlockSize;
    if (whole == 0) return MakeError("no whole block to roll back to");
    ORVANE_ASSIGN_OR_RETURN(auto plain, DesCbc::DecryptBlocks(file.first(whole), target.key, target.iv));
    // Another key, or damage before the tail, shows in the header.
    auto header = Analytics_File::Header(target.playerId);
    if (!header || plain.size() < header->size() || !std::equal(header->begin(), header->end(), plain.begin()))
        return MakeError("the file does not begin with this device's header");
    const KeysIndices_File keys(0, KeysIndices_File::Keys);
    const std::size_t lowest =
        std::max(Analytics_File::HEADER_LENGTH, plain.size() > MaxCut ? plain.size() - MaxCut : 0);
    for (std::size_t length = plain.size(); length >= lowest && length > 0; --length) {
        const std::span<const std::uint8_t> prefix(plain.data(), length);
        if (!DecodeUploadPlain(prefix, keys)) continue;
        return DesCbc::Encrypt(prefix, target.key, target.iv);
    }
    return MakeError("no whole record before the cut");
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
        if (seq >= counter) counter = UploadFileFormat::NextSequenceNumber(seq);
    }
    target.settings->SetInt(Analytics_File::LAST_EVENT_ID_KEY, counter);
    return counter;
}

}  // namespace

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
    if (!target.settings || target.path.empty())
        return MakeError("no settings or data folder to write the analytics file");
    Platform::Settings& settings = *target.settings;
    const bool counterLost = !settings.HasKey(LAST_EVENT_ID_KEY);
    if (counterLost) settings.SetInt(LAST_EVENT_ID_KEY, 1);
    std::int32_t counter = settings.GetInt(LAST_EVENT_ID_KEY, 1);

    // Either the existing file and its tail (append), or a new plain stream starting with the header.
    std::optional<ExistingFile> existing;
    std::optional<UploadFileRedo> redo;
    std::vector<std::uint8_t> morePlain;
    std::error_code existsError;
    if (IsAppend && std::filesystem::exists(target.path, existsError)) {
        ORVANE_ASSIGN_OR_RETURN(auto bytes, ReadWholeFile(target.path));
        redo = SavedRedo(target);
        if (redo && !BelongsTo(*redo, bytes)) redo.reset();
        if (redo && !IsWhole(*redo, bytes)) {
            ORVANE_ASSIGN_OR_RETURN(bytes, FinishInterruptedWrite(target, *redo, std::move(bytes)));
        }
        auto read = ReadExisting(bytes, target);
        if (!read && !redo) {
            if (auto rolledBack = RolledBack(bytes, target)) {
                settings.DeleteKey(UploadFileRedo::SETTING_KEY);
                settings.Commit();
                ORVANE_RETURN_IF_ERROR(ReplaceFileDurably(target.path, *rolledBack));
                if (target.log)
                    target.log->Warning(
                        "Analytics file was cut short without a redo record; rolled back to its last "
                        "whole record (" +
                        std::to_string(rolledBack->size()) + " of " + std::to_string(bytes.size()) + " bytes)");
                read = ReadExisting(std::move(*rolledBack), target);
            }
        }
        if (read) {
            existing = std::move(*read);
            if (counterLost) counter = CounterAfterRecordsOf(existing->encrypted, target, counter);
        } else {
            ORVANE_ASSIGN_OR_RETURN(auto header, Header(target.playerId));
            ORVANE_ASSIGN_OR_RETURN(auto aside, MoveAside(target.path, ".corrupt"));
            if (target.log)
                target.log->Error("Analytics file could not be read (" + read.error().Describe() +
                                  "); moved aside as " + aside.filename().string() + ", starting a new file");
            redo.reset();
            morePlain = std::move(header);
        }
    } else {
        ORVANE_ASSIGN_OR_RETURN(morePlain, Header(target.playerId));
    }
    const std::size_t oldPlainLength = existing ? existing->tail.plainLength : 0;

    for (const Analytics_Snapshot& snapshot : Snapshots) {
        const std::vector<std::uint8_t> record = SnapshotRecord(snapshot, counter);
        if (record.empty()) continue;
        // Stored as taken before anything else can fail: a failed write leaves a gap, never a reuse.
        counter = NextSequenceNumber(counter);
        settings.SetInt(LAST_EVENT_ID_KEY, counter);
        // A counter that did not stick (settings write failed) would hand this number out again,
        // and the server keeps one snapshot per number: the event is dropped instead.
        if (settings.GetInt(LAST_EVENT_ID_KEY) != counter)
            return MakeError("the sequence counter could not be saved in the settings");
        if (oldPlainLength + morePlain.size() + record.size() > MAX_PLAIN_LENGTH)
            return MakeError("analytics file is full: the plain stream would exceed " +
                             std::to_string(MAX_PLAIN_LENGTH) + " bytes");
        morePlain.insert(morePlain.end(), record.begin(), record.end());
    }

    // Nothing new: the file as it stands is the file saved.
    if (existing && morePlain.empty()) return std::move(existing->encrypted);

    const std::int32_t savedCounter = settings.GetInt(LAST_EVENT_ID_KEY);
    auto counterIsDurable = [&] { return settings.GetInt(LAST_EVENT_ID_KEY) == savedCounter; };
    if (!existing) {
        // A new file is written whole and renamed into place. Its redo record, which replaces
        // that of any older file, covers all but its first block, so that a cut in its first
        // records is finished too.
        ORVANE_ASSIGN_OR_RETURN(auto fresh, DesCbc::Encrypt(morePlain, target.key, target.iv));
        const std::string record = UploadFileRedo::Of(fresh, DesCbc::BlockSize).Encode();
        settings.SetString(UploadFileRedo::SETTING_KEY, record);
        settings.Commit();
        if (!counterIsDurable() || settings.GetString(UploadFileRedo::SETTING_KEY) != record)
            return MakeError("the sequence counter could not be saved in the settings");
        ORVANE_RETURN_IF_ERROR(ReplaceFileDurably(target.path, fresh));
        return fresh;
    }

    // The file grows in place: only its last block and what follows change. The new bytes go
    // first into a redo record, committed with the counter in one sync, then into the file,
    // whose data is flushed only when a new record has to start. A crash at any moment leaves
    // the old file, or a cut one the next write finishes from the record.
    std::vector<std::uint8_t> encrypted = std::move(existing->encrypted);
    const std::size_t keep = encrypted.size() - DesCbc::BlockSize;
    const bool redoCoversFile = redo && IsWhole(*redo, encrypted);
    ORVANE_RETURN_IF_ERROR(DesCbc::Append(encrypted, existing->tail, morePlain, target.key, target.iv));
    std::size_t redoFrom = keep;
    if (redoCoversFile && encrypted.size() - redo->offset <= RedoSpanLimit) {
        redoFrom = redo->offset;
    } else if (auto flushed = SyncFile(target.path); !flushed) {
        // The record about to be replaced may cover bytes not yet on disk.
        return flushed.error();
    }
    const std::string record = UploadFileRedo::Of(encrypted, redoFrom).Encode();
    settings.SetString(UploadFileRedo::SETTING_KEY, record);
    settings.Commit();
    if (!counterIsDurable() || settings.GetString(UploadFileRedo::SETTING_KEY) != record)
        return MakeError("the redo record could not be saved in the settings");
    if (target.afterRedoSaved) target.afterRedoSaved();
    ORVANE_RETURN_IF_ERROR(WriteInPlace(target.path, keep, std::span(encrypted).subspan(keep), false));
    return encrypted;
}

}  // namespace Orvane::Services
