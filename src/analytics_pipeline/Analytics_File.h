// The writer of the encrypted upload file "analytics.dat": appends snapshot records to the
// plain stream (73-byte header, then records back to back) and saves it DES-CBC encrypted.
// The device and the orvane-files tool both write through GenerateBytes.
//
// An append re-encrypts only from the last ciphertext block on and writes only those bytes, in
// place, after saving them as a redo record in the settings in the same commit as the sequence
// counter: one sync per snapshot, whatever the file's size. A write cut short by a crash is
// finished from the record at the next write; a cut file without one is rolled back to its last
// whole record. A new file is written whole and renamed into place. A file that cannot be read
// or decrypted is moved aside as "analytics.dat.corrupt" (".1", ".2", ... when taken) and a new
// file is started.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "analytics_pipeline/Analytics_Snapshot.h"
#include "analytics_pipeline/DateTime.h"
#include "core/BuildConfig.h"
#include "platform/common/Result.h"

namespace Orvane::Platform {
class Log;
class Settings;
}  // namespace Orvane::Platform

namespace Orvane::Services {

class Analytics_File {
public:
    static constexpr const char* ANALYTICS_FILE_NAME = "/analytics.dat";
    static constexpr const char* LAST_EVENT_ID_KEY = "LastEventID";
    static constexpr std::uint8_t FORMAT_VERSION = 2;
    static constexpr std::size_t PLAYER_ID_UNITS = 36;  // UTF-16 code units in the header
    static constexpr std::size_t HEADER_LENGTH = 1 + 2 * PLAYER_ID_UNITS;
    static constexpr std::size_t MAX_PLAIN_LENGTH = 200000;

    // Origin of snapshot times: 2018-11-20 00:00:00.
    static DateTime BASE_DATE_TIME();

    // Where and how a write goes.
    struct Target {
        std::filesystem::path path;    // the upload file
        Platform::Settings* settings;  // holds the "LastEventID" sequence counter
        std::string playerId;          // push-service player id (UTF-8), for a new file's header
        DesBlock key;
        DesBlock iv;
        Platform::Log* log = nullptr;  // receives the notes about a file repaired or moved aside
        // Called once a redo record is durable, before the file is written (crash tests stop
        // the process there); empty on the device.
        std::function<void()> afterRedoSaved;
    };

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

    // The 73-byte header for a player id; fails when it has fewer than 36 UTF-16 code units.
    static Platform::Result<std::vector<std::uint8_t>> Header(const std::string& playerId);

    // One snapshot's record with the given sequence number; an empty vector when no key of the
    // snapshot can be encoded.
    static std::vector<std::uint8_t> SnapshotRecord(const Analytics_Snapshot& snapshot, std::int32_t sequenceNumber);

    // Milliseconds from BASE_DATE_TIME, 100-ns ticks rounded to the nearest ms, halves to even.
    static std::int64_t MillisecondsFromBase(DateTime time);
};

}  // namespace Orvane::Services
