// The writer of the encrypted upload file "analytics.dat": appends snapshot records to the
// plain stream (73-byte header, then records back to back) and saves it DES-CBC encrypted.
// The device writes through GenerateBytes; orvane-files starts a file with the same record
// encoding (UploadFileFormat) and cipher.
//
// An append re-encrypts only from the last ciphertext block on and writes only those bytes, in
// place, after saving them as a redo record in the settings in the same commit as the sequence
// counter: one sync per snapshot, whatever the file's size. A write cut short by a crash is
// finished from the record at the next write; a cut file without one is rolled back to its last
// whole record. A new file is written whole and renamed into place, its redo record holding all
// of it, so a crash while it is made leaves it to be made again. A file that cannot be read or
// decrypted is moved aside as "analytics.dat.corrupt" (".1", ".2", ... when taken) and a new
// file is started.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "orvane/core/BuildConfig.h"
#include "orvane/formats/Analytics_Snapshot.h"
#include "orvane/formats/DateTime.h"
#include "orvane/formats/UploadFileFormat.h"
#include "orvane/platform/common/Result.h"

namespace Orvane::Platform {
class FileSystem;
class Log;
class Settings;
}  // namespace Orvane::Platform

namespace Orvane::Services {

// The format's constants, header and record encoding are the writer's own (Analytics_File::
// HEADER_LENGTH, Analytics_File::SnapshotRecord, ...).
class Analytics_File : public UploadFileFormat {
public:
    static constexpr const char* ANALYTICS_FILE_NAME = "/analytics.dat";
    static constexpr const char* LAST_EVENT_ID_KEY = "LastEventID";

    // Where and how a write goes.
    struct Target {
        std::filesystem::path path;    // the upload file
        Platform::Settings* settings;  // holds the "LastEventID" sequence counter
        std::string playerId;          // push-service player id (UTF-8), for a new file's header
        DesBlock key;
        DesBlock iv;
        Platform::Log* log = nullptr;  // receives the notes about a file repaired or moved aside
        // Where the file's system calls go; the real file system when null (as on the device).
        Platform::FileSystem* files = nullptr;
        // The file of snapshots waiting for the push player id (AwaitingTarget): its header
        // holds no id yet, it has a redo record of its own, and when full it takes no more.
        bool awaitingPlayerId = false;

        Platform::FileSystem& Files() const;
    };

    // Snapshots made before the push player id is known (a new upload file's header needs it)
    // wait in a file of their own beside the upload file, written like it and numbered in the
    // same commit as the counter; once the id is known it becomes the upload file
    // (AdoptAwaiting). Its header is the format byte and 72 zero bytes.
    static constexpr const char* AWAITING_FILE_NAME = "/analyticsAwaitingPlayerId.dat";
    static Target AwaitingTarget(const Target& upload);
    static std::vector<std::uint8_t> AwaitingHeader();

    // The device's target: persistent data folder + ANALYTICS_FILE_NAME, the installed settings
    // and engine log, DataManager's push player id, and the build's key and iv.
    static Target DeviceTarget();

    // Appends the snapshots (IsAppend and the file exists) or starts a new file, saves it and
    // returns the encrypted bytes saved. Snapshots without encodable keys add nothing; keys that
    // cannot be encoded are left out; at most 255 key records per snapshot. On failure the old
    // file is left as it was.
    static Platform::Result<std::vector<std::uint8_t>> GenerateBytes(const std::vector<Analytics_Snapshot>& Snapshots,
                                                                     bool IsAppend, const Target& target);
    static Platform::Result<std::vector<std::uint8_t>> GenerateBytes(const std::vector<Analytics_Snapshot>& Snapshots,
                                                                     bool IsAppend);

    // A new file whose making a crash cut short (its redo record committed, the file not yet in
    // place) is made again from the record. Nothing to do when the file is there.
    static Platform::Status Remake(const Target& target);

    // The snapshots waiting for the player id become the upload file: the waiting file, mended,
    // with `upload`'s header, saved with a redo record as a new file would be; then the waiting
    // file is removed. When an upload file is already there, the waiting file is what is left of
    // an earlier adoption and is only removed.
    static Platform::Status AdoptAwaiting(const Target& upload);
};

}  // namespace Orvane::Services
