#include "orvane/analytics_pipeline/Analytics_File.h"

#include <algorithm>
#include <optional>

#include "orvane/analytics_pipeline/UploadFileRedo.h"
#include "orvane/core/DataManager.h"
#include "orvane/core/ServicesContext.h"
#include "orvane/formats/KeysIndices_File.h"
#include "orvane/formats/UploadFileDecoder.h"
#include "orvane/platform/crypto/DesCbc.h"
#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/engine/Log.h"
#include "orvane/platform/files/DurableFile.h"
#include "orvane/platform/settings/Settings.h"

namespace Orvane::Services {

using Platform::DesCbc;
using Platform::MakeError;
using Platform::Result;
using Platform::Status;

namespace {

using Bytes = std::vector<std::uint8_t>;

// How far back a redo record may reach before the file's data is flushed and a new record
// starts: the record then stays inside one page of the settings database.
constexpr std::size_t RedoSpanLimit = 1024;

// What an append starts from: the file as saved and its plain tail.
struct ExistingFile {
    Bytes encrypted;
    Platform::DesCbcTail tail;
};

Result<ExistingFile> ReadExisting(Bytes bytes, const Analytics_File::Target& target) {
    ORVANE_ASSIGN_OR_RETURN(auto tail, DesCbc::ReadTail(bytes, target.key, target.iv));
    if (tail.plainLength < Analytics_File::HEADER_LENGTH)
        return MakeError("plain stream of " + std::to_string(tail.plainLength) + " bytes is shorter than its header");
    return ExistingFile{std::move(bytes), std::move(tail)};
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

// A file cut short with no redo record to finish it: the bytes before the cut are those of the
// last writes, so the plain stream up to its last whole record is what the file held before the
// write that was cut. Records are told apart by the keys-indices file they were written with.
Result<Bytes> RolledBack(std::span<const std::uint8_t> file, const Analytics_File::Target& target,
                         const Result<Bytes>& header) {
    constexpr std::size_t MaxCut = 4096;  // a cut write reaches back no further than this
    const std::size_t whole = file.size() / DesCbc::BlockSize * DesCbc::BlockSize;
    if (whole == 0) return MakeError("no whole block to roll back to");
    ORVANE_ASSIGN_OR_RETURN(auto plain, DesCbc::DecryptBlocks(file.first(whole), target.key, target.iv));
    // Another key, or damage before the tail, shows in the header.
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

// One GenerateBytes call, step by step: take the counter, open the file as it stands (repairing
// what a crash left), add the records, save. Each step returns a Status; the first error ends
// the write and leaves the file as the steps before left it.
class UploadFileWrite {
public:
    explicit UploadFileWrite(const Analytics_File::Target& target)
        : target_(target),
          settings_(*target.settings),
          fs_(target.Files()),
          redoKey_(target.awaitingPlayerId ? UploadFileRedo::AWAITING_SETTING_KEY : UploadFileRedo::SETTING_KEY) {}

    Status TakeCounter();
    // IsAppend and a file there: read it, finish or roll back a cut write, or move an unreadable
    // file aside. Otherwise (or after moving aside) a new plain stream starts with the header.
    Status OpenFile(bool isAppend);
    Status AddRecords(const std::vector<Analytics_Snapshot>& snapshots);
    Result<Bytes> Save();
    // A new file whose making was cut short, made again from its redo record.
    Status RemakeFromRedo();
    // `plain` (a whole plain stream) saved as a new file, with its redo record.
    Result<Bytes> SaveAsNewFile(Bytes plain);

private:
    Result<Bytes> NewHeader() const {
        if (target_.awaitingPlayerId) return Analytics_File::AwaitingHeader();
        return Analytics_File::Header(target_.playerId);
    }
    // Before the file leaves (set aside): its redo record must not make it again.
    Status ForgetRedo();
    Status OpenExisting();
    Status StartNewFile();
    // The redo record left in the settings, when it is sound; a damaged one is dropped with one
    // log line and never applied.
    Result<std::optional<UploadFileRedo>> SavedRedo();
    // A write cut short by a crash is finished from its redo record (and flushed).
    Status FinishInterruptedWrite(Bytes& file);
    // Saves the rolled-back file in place of the cut one.
    Status SaveRolledBack(Bytes& file, Bytes rolledBack);
    Status MoveUnreadableAside(const Platform::Error& why);
    // The settings lost the counter (reset or damaged) while the upload file survived: counting
    // again from 1 would give new snapshots the numbers of those in the file, and the server keeps
    // one snapshot per number. Numbering goes on after the file's highest number instead.
    Status CountOnAfterRecordsOfFile();
    // Saves the redo record with the counter in one commit.
    Status CommitRedo(const UploadFileRedo& redo);
    Result<Bytes> SaveNewFile();
    Result<Bytes> SaveAppend();
    void Note(const std::string& line) const {
        if (target_.log) target_.log->Warning(line);
    }

    const Analytics_File::Target& target_;
    Platform::Settings& settings_;
    Platform::FileSystem& fs_;
    const char* redoKey_;
    std::int32_t counter_ = 1;
    bool counterLost_ = false;
    std::optional<ExistingFile> existing_;
    std::optional<UploadFileRedo> redo_;
    Bytes morePlain_;
};

Status UploadFileWrite::TakeCounter() {
    counterLost_ = !settings_.HasKey(Analytics_File::LAST_EVENT_ID_KEY);
    if (counterLost_) ORVANE_RETURN_IF_ERROR(settings_.SetInt(Analytics_File::LAST_EVENT_ID_KEY, 1));
    counter_ = settings_.GetInt(Analytics_File::LAST_EVENT_ID_KEY, 1);
    return Platform::Ok();
}

Status UploadFileWrite::OpenFile(bool isAppend) {
    std::error_code existsError;
    if (!isAppend) return StartNewFile();
    if (!std::filesystem::exists(target_.path, existsError)) ORVANE_RETURN_IF_ERROR(RemakeFromRedo());
    if (std::filesystem::exists(target_.path, existsError)) return OpenExisting();
    return StartNewFile();
}

Status UploadFileWrite::StartNewFile() {
    ORVANE_ASSIGN_OR_RETURN(morePlain_, NewHeader());
    return Platform::Ok();
}

Status UploadFileWrite::RemakeFromRedo() {
    ORVANE_ASSIGN_OR_RETURN(auto redo, SavedRedo());
    // Only a new file's record holds the whole file: its first block, then the rest.
    if (!redo || redo->offset != DesCbc::BlockSize) return Platform::Ok();
    Bytes file(redo->before.begin(), redo->before.end());
    file.insert(file.end(), redo->tail.begin(), redo->tail.end());
    auto plain = DesCbc::Decrypt(file, target_.key, target_.iv);
    const Bytes awaiting = Analytics_File::AwaitingHeader();
    if (!plain || plain->size() < Analytics_File::HEADER_LENGTH || (*plain)[0] != Analytics_File::FORMAT_VERSION ||
        std::equal(awaiting.begin(), awaiting.end(), plain->begin()) != target_.awaitingPlayerId)
        return Platform::Ok();
    ORVANE_RETURN_IF_ERROR(Platform::ReplaceFileDurably(target_.path, file, fs_));
    Note("Analytics file: a new file whose making was cut short was made again from its redo record (" +
         std::to_string(file.size()) + " bytes)");
    return Platform::Ok();
}

Status UploadFileWrite::ForgetRedo() {
    redo_.reset();
    ORVANE_RETURN_IF_ERROR(settings_.DeleteKey(redoKey_));
    return settings_.Commit();
}

Result<std::optional<UploadFileRedo>> UploadFileWrite::SavedRedo() {
    if (!settings_.HasKey(redoKey_)) return std::optional<UploadFileRedo>();
    auto redo = UploadFileRedo::Decode(settings_.GetString(redoKey_));
    if (redo) return std::optional<UploadFileRedo>(std::move(*redo));
    Note("Analytics file redo record ignored: " + redo.error().Describe());
    ORVANE_RETURN_IF_ERROR(settings_.DeleteKey(redoKey_));
    ORVANE_RETURN_IF_ERROR(settings_.Commit());
    return std::optional<UploadFileRedo>();
}

Status UploadFileWrite::FinishInterruptedWrite(Bytes& file) {
    ORVANE_RETURN_IF_ERROR(Platform::WriteInPlace(target_.path, redo_->offset, redo_->tail, true, fs_));
    file.resize(redo_->offset);
    file.insert(file.end(), redo_->tail.begin(), redo_->tail.end());
    Note("Analytics file: an interrupted write was finished from its redo record (" +
         std::to_string(redo_->tail.size()) + " bytes at " + std::to_string(redo_->offset) + ")");
    return Platform::Ok();
}

Status UploadFileWrite::SaveRolledBack(Bytes& file, Bytes rolledBack) {
    ORVANE_RETURN_IF_ERROR(settings_.DeleteKey(redoKey_));
    ORVANE_RETURN_IF_ERROR(settings_.Commit());
    ORVANE_RETURN_IF_ERROR(Platform::ReplaceFileDurably(target_.path, rolledBack, fs_));
    Note("Analytics file was cut short without a redo record; rolled back to its last whole record (" +
         std::to_string(rolledBack.size()) + " of " + std::to_string(file.size()) + " bytes)");
    file = std::move(rolledBack);
    return Platform::Ok();
}

Status UploadFileWrite::MoveUnreadableAside(const Platform::Error& why) {
    // Only when a new file can start: otherwise the unreadable one stays for a later look.
    ORVANE_ASSIGN_OR_RETURN(auto header, NewHeader());
    ORVANE_RETURN_IF_ERROR(ForgetRedo());
    ORVANE_ASSIGN_OR_RETURN(auto aside, Platform::MoveAside(target_.path, ".corrupt", fs_));
    if (target_.log)
        target_.log->Error("Analytics file could not be read (" + why.Describe() + "); moved aside as " +
                           aside.filename().string() + ", starting a new file");
    morePlain_ = std::move(header);
    return Platform::Ok();
}

Status UploadFileWrite::OpenExisting() {
    ORVANE_ASSIGN_OR_RETURN(auto bytes, Platform::ReadWholeFile(target_.path, fs_));
    ORVANE_ASSIGN_OR_RETURN(redo_, SavedRedo());
    if (redo_ && !BelongsTo(*redo_, bytes)) redo_.reset();
    if (redo_ && !IsWhole(*redo_, bytes)) ORVANE_RETURN_IF_ERROR(FinishInterruptedWrite(bytes));
    auto read = ReadExisting(bytes, target_);
    if (!read && !redo_) {
        if (auto rolledBack = RolledBack(bytes, target_, NewHeader())) {
            ORVANE_RETURN_IF_ERROR(SaveRolledBack(bytes, std::move(*rolledBack)));
            read = ReadExisting(std::move(bytes), target_);
        }
    }
    if (!read) return MoveUnreadableAside(read.error());
    existing_ = std::move(*read);
    if (counterLost_) return CountOnAfterRecordsOfFile();
    return Platform::Ok();
}

Status UploadFileWrite::CountOnAfterRecordsOfFile() {
    auto decoded =
        DecodeUploadFile(existing_->encrypted, KeysIndices_File(0, KeysIndices_File::Keys), target_.key, target_.iv);
    if (!decoded) return Platform::Ok();
    for (const DecodedSnapshot& snapshot : decoded->snapshots) {
        const auto seq = static_cast<std::int32_t>(snapshot.seq);
        if (seq >= counter_) counter_ = UploadFileFormat::NextSequenceNumber(seq);
    }
    return settings_.SetInt(Analytics_File::LAST_EVENT_ID_KEY, counter_);
}

Status UploadFileWrite::AddRecords(const std::vector<Analytics_Snapshot>& snapshots) {
    for (const Analytics_Snapshot& snapshot : snapshots) {
        const Bytes record = Analytics_File::SnapshotRecord(snapshot, counter_);
        if (record.empty()) continue;
        // Stored as taken before anything else can fail: a failed write leaves a gap, never a
        // reuse. A counter that did not stick would hand this number out again, and the server
        // keeps one snapshot per number: the event is dropped instead.
        counter_ = Analytics_File::NextSequenceNumber(counter_);
        if (auto saved = settings_.SetInt(Analytics_File::LAST_EVENT_ID_KEY, counter_); !saved)
            return MakeError("the sequence counter could not be saved in the settings: " + saved.error().Describe());
        const std::size_t plainLength = existing_ ? existing_->tail.plainLength : 0;
        if (plainLength + morePlain_.size() + record.size() > Analytics_File::MAX_PLAIN_LENGTH)
            return MakeError("analytics file is full: the plain stream would exceed " +
                             std::to_string(Analytics_File::MAX_PLAIN_LENGTH) + " bytes");
        morePlain_.insert(morePlain_.end(), record.begin(), record.end());
    }
    return Platform::Ok();
}

Status UploadFileWrite::CommitRedo(const UploadFileRedo& redo) {
    Status saved = settings_.SetString(UploadFileRedo::SETTING_KEY, redo.Encode());
    if (saved) saved = settings_.Commit();
    if (!saved)
        return MakeError("the sequence counter and redo record could not be saved in the settings: " +
                         saved.error().Describe());
    return Platform::Ok();
}

Result<Bytes> UploadFileWrite::Save() {
    // Nothing new: the file as it stands is the file saved.
    if (existing_ && morePlain_.empty()) return std::move(existing_->encrypted);
    return existing_ ? SaveAppend() : SaveNewFile();
}

Result<Bytes> UploadFileWrite::SaveNewFile() {
    // A new file is written whole and renamed into place. Its redo record, which replaces that
    // of any older file, covers all but its first block, so that a cut in its first records is
    // finished too.
    ORVANE_ASSIGN_OR_RETURN(auto fresh, DesCbc::Encrypt(morePlain_, target_.key, target_.iv));
    ORVANE_RETURN_IF_ERROR(CommitRedo(UploadFileRedo::Of(fresh, DesCbc::BlockSize)));
    ORVANE_RETURN_IF_ERROR(Platform::ReplaceFileDurably(target_.path, fresh, fs_));
    return fresh;
}

Result<Bytes> UploadFileWrite::SaveAsNewFile(Bytes plain) {
    morePlain_ = std::move(plain);
    existing_.reset();
    return SaveNewFile();
}

Result<Bytes> UploadFileWrite::SaveAppend() {
    // The file grows in place: only its last block and what follows change. The new bytes go
    // first into a redo record, committed with the counter in one sync, then into the file,
    // whose data is flushed only when a new record has to start. A crash at any moment leaves
    // the old file, or a cut one the next write finishes from the record.
    Bytes encrypted = std::move(existing_->encrypted);
    const std::size_t keep = encrypted.size() - DesCbc::BlockSize;
    const bool redoCoversFile = redo_ && IsWhole(*redo_, encrypted);
    ORVANE_RETURN_IF_ERROR(DesCbc::Append(encrypted, existing_->tail, morePlain_, target_.key, target_.iv));
    std::size_t redoFrom = keep;
    if (redoCoversFile && encrypted.size() - redo_->offset <= RedoSpanLimit) {
        redoFrom = redo_->offset;
    } else {
        // The record about to be replaced may cover bytes not yet on disk.
        ORVANE_RETURN_IF_ERROR(Platform::SyncFile(target_.path, fs_));
    }
    ORVANE_RETURN_IF_ERROR(CommitRedo(UploadFileRedo::Of(encrypted, redoFrom)));
    ORVANE_RETURN_IF_ERROR(Platform::WriteInPlace(target_.path, keep, std::span(encrypted).subspan(keep), false, fs_));
    return encrypted;
}

}  // namespace

Platform::FileSystem& Analytics_File::Target::Files() const { return files ? *files : Platform::RealFileSystem(); }

Analytics_File::Target Analytics_File::AwaitingTarget(const Target& upload) {
    Target awaiting = upload;
    awaiting.path = upload.path.parent_path() / std::filesystem::path(AWAITING_FILE_NAME).filename();
    awaiting.awaitingPlayerId = true;
    return awaiting;
}

std::vector<std::uint8_t> Analytics_File::AwaitingHeader() {
    std::vector<std::uint8_t> header(HEADER_LENGTH, 0);
    header[0] = FORMAT_VERSION;
    return header;
}

Analytics_File::Target Analytics_File::DeviceTarget() {
    const ServicesContext& context = Context();
    Target target{.path = {},
                  .settings = context.settings,
                  .playerId = DataManager::OneSignalPlayerId(),
                  .key = Config().analyticsKey,
                  .iv = Config().analyticsIv,
                  .files = context.files};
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
    UploadFileWrite write(target);
    ORVANE_RETURN_IF_ERROR(write.TakeCounter());
    ORVANE_RETURN_IF_ERROR(write.OpenFile(IsAppend));
    ORVANE_RETURN_IF_ERROR(write.AddRecords(Snapshots));
    return write.Save();
}

Status Analytics_File::Remake(const Target& target) {
    if (!target.settings || target.path.empty()) return MakeError("no settings or data folder for the analytics file");
    std::error_code error;
    if (std::filesystem::exists(target.path, error)) return Platform::Ok();
    return UploadFileWrite(target).RemakeFromRedo();
}

Status Analytics_File::AdoptAwaiting(const Target& upload) {
    const Target awaiting = AwaitingTarget(upload);
    ORVANE_RETURN_IF_ERROR(Remake(awaiting));
    ORVANE_RETURN_IF_ERROR(Remake(upload));
    std::error_code error;
    if (!std::filesystem::exists(awaiting.path, error)) return Platform::Ok();
    Platform::Settings& settings = *upload.settings;
    if (!std::filesystem::exists(upload.path, error)) {
        ORVANE_ASSIGN_OR_RETURN(const Bytes header, Header(upload.playerId));
        // The waiting file as its last write left it (a cut write finished), then as a new
        // upload file: the same records after this player's header.
        ORVANE_ASSIGN_OR_RETURN(const Bytes waiting, GenerateBytes({}, true, awaiting));
        ORVANE_ASSIGN_OR_RETURN(Bytes plain, DesCbc::Decrypt(waiting, awaiting.key, awaiting.iv));
        std::copy(header.begin(), header.end(), plain.begin());
        ORVANE_RETURN_IF_ERROR(settings.DeleteKey(UploadFileRedo::AWAITING_SETTING_KEY));
        ORVANE_RETURN_IF_ERROR(UploadFileWrite(upload).SaveAsNewFile(std::move(plain)));
        if (upload.log) upload.log->Info("Snapshots that waited for the push player id moved into the analytics file");
    }
    // Written into the upload file, now or by an earlier adoption cut short before this removal.
    ORVANE_RETURN_IF_ERROR(settings.DeleteKey(UploadFileRedo::AWAITING_SETTING_KEY));
    ORVANE_RETURN_IF_ERROR(settings.Commit());
    return Platform::RemoveFileDurably(awaiting.path, awaiting.Files());
}

}  // namespace Orvane::Services
