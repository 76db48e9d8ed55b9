// Keeps snapshot sequence numbers from ever being handed out twice. The server keeps one
// snapshot per (player, number), so a number used again is a snapshot silently dropped. The
// "LastEventID" setting can be emptied or come back from an older copy, so on the first write of
// each process the next number becomes the largest of the setting, one past a high-water mark
// kept in a file of its own, and one past the highest number in the waiting upload file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "orvane/analytics_pipeline/Analytics_File.h"
#include "orvane/platform/common/Result.h"

namespace Orvane::Services {

class SnapshotCounter {
public:
    // In the persistent data folder, next to the upload file.
    static constexpr const char* MARK_FILE_NAME = "/snapshotSequence.dat";
    static constexpr std::size_t MARK_LENGTH = 8;

    // The mark's bytes: the highest number handed out (32-bit little-endian), then its bitwise
    // complement, so a torn or damaged file is told from a valid one.
    static std::vector<std::uint8_t> EncodeMark(std::int32_t highest);
    static Platform::Result<std::int32_t> DecodeMark(std::span<const std::uint8_t> bytes);

    // Before the first write of this manager's process: raises "LastEventID" to the next safe
    // number. Later calls do nothing once it has succeeded; until then no snapshot may be written.
    Platform::Status RecoverOnce(const Analytics_File::Target& target);

    // Before an upload file the server accepted is deleted: the mark takes the highest number
    // handed out so far, so that numbering survives the settings losing the counter.
    Platform::Status KeepHighWaterMark(const Analytics_File::Target& target);

private:
    static std::filesystem::path MarkPath(const Analytics_File::Target& target);
    // The mark's number; absent when there is no file, and when it is damaged (logged once).
    std::optional<std::int32_t> ReadMark(const Analytics_File::Target& target) const;

    bool recovered_ = false;
    std::int64_t recoveredNext_ = 1;
};

}  // namespace Orvane::Services
